let r = 1..2; let s = 1.; let t = 1.0; let u = 1.foo(); let v = x.0.1; let w = 1..=2; let e = 1e5;

fn f() { let a = ..; let b = 1..; let c = ..=2; let d = a..b; match x { 1..=2 | 5... => {} _ => {} } }

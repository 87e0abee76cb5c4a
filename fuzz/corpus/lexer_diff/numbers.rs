let a = 0; let b = 0_; let c = 0x; let d = 0b2; let e = 0o9; let f = 1e; let g = 1e+; let h = 0x1.5; let i = 00123; let j = 1_2_3;

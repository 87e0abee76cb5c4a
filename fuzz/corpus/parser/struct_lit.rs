fn f() { let s = S { a: 1, ..Default::default() }; if s == (S { a: 2, b }) {} let t = [0u8; 16]; }

fn f() -> u8 { let Some(x) = g() else { return 0 }; x }

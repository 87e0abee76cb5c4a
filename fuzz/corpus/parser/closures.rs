fn f() { let c = move |a: u8, b| -> u8 { a + b }; let d = async move { 1 }; let e = || || 1; }

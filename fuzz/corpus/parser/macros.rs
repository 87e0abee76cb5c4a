fn f() { println!("{}", 1); vec![1, 2]; m! { a b c } let v = m!(x); }

fn f<'a, 'b: 'a>(x: &'a str, y: &'static u8) -> &'a str { 'outer: loop { break 'outer; } let c = 'a'; let d = '\''; let r = 'r#x; x }

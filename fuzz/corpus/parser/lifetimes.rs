fn f<'a>(x: &'a str) -> &'a str where 'a: 'static { 'l: { break 'l x } }

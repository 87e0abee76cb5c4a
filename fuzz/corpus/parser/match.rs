fn f(x: Option<i32>) -> i32 { match x { Some(n) if n > 0 => n, Some(-1 | 0) => 0, Some(..=-2) => -2, None => { 1 } } }

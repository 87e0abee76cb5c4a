fn f() { 'outer: loop { while let Some(x) = it.next() { for i in 0..10 { if i == 3 { continue 'outer; } else if let Some(y) = x && y > 2 { break 'outer; } } } } }

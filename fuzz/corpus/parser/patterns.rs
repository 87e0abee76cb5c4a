fn f((a, b): (u8, u8), [x, .., y]: [u8; 4], S { a, b: ref mut c, .. }: S, &mut z: &mut u8, T(_, w @ 1..=5): T) {}

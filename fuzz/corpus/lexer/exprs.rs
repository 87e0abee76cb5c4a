fn f() { let x = 1 + 2 * 3 - -4 / 5 % 6 << 1 >> 2 & 3 | 4 ^ 5; let y = a.b.0.1.c::<u8>()?.await; x += 1; y >>= 2; let z = &raw const x as *const u8; }

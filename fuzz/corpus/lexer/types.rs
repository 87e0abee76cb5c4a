fn f(a: *const u8, b: *mut [u8], c: &'static str, d: fn(u8) -> !, e: unsafe extern "C" fn(...), g: <T as Tr>::A, h: (), i: (u8,), j: _, k: m!(t)) {}

unsafe fn f(p: *mut u8) { unsafe { *p = 1; } }

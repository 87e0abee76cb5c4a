let a = b'x'; let b = b'\n'; let c = c"x"; let d = b"bytes"; let e = br""; let f = c"\x41";

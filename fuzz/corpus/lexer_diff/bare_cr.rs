let s = "ab"; let t = 1+ 2;

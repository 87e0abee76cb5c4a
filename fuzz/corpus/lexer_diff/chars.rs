let a = 'a'; let b = 'ab; let c = '\u{1F600}'; let d = 'é'; let e = 'x' as u8; let f = '\x7f';

1 1u8 0x1F_u32 0o17 0b1010 1e10 1.5E-3f64 1. 1.0 'a' '\n' '\u{1F600}' b'x' b"bytes\x00" r"raw" r#"raw " hash"# br##"x"## c"c str" cr"x" "multi
line" "\
 cont"
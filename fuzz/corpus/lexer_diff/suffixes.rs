let a = 1u8 + 2i32 + 0x1Fusize + 1_000u64 + 1f32 + 0b101u8 + 0o7u16 + 1e5f64 + 2.5e-3;

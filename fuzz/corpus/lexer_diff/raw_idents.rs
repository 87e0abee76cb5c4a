fn r#match(r#type: u8) -> r#fn { r#x + br + cr + rb }

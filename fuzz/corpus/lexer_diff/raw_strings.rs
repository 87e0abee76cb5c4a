let s = r#"a "quoted" b"#; let t = r"x"; let u = br"y"; let v = br#"z"#; let w = cr"c";

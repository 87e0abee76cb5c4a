let a = foo#bar; let b = k"x"; let c = z'y'; let d = r#; let e = rb"x";

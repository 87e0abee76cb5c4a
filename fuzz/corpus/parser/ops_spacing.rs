fn f() { if a<-1 && b>=c || !d { x<<=1; } let v: Vec<Vec<u8>> = Vec::<Vec<u8>>::new(); }

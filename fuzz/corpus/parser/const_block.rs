const fn f() -> usize { const { 1 + 1 } } 

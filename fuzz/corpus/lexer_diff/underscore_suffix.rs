let a = "x"_; let b = 'c'_; let c = 1_;

fn f(self: Box<Self>) -> Self { *self }

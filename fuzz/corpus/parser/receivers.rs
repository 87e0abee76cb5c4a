fn f(&'a mut self, x: u8) {}

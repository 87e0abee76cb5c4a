fn f() { #![allow(unused)] #[cfg(x)] let a = 1; }

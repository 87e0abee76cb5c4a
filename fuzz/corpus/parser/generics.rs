pub fn f<'a, 'b: 'a, T, U>(a: impl Fn(&'a T) -> U + Send, b: Box<dyn for<'c> Fn(&'c u8) -> &'c u8>) -> impl Iterator<Item = Vec<Vec<u8>>> + use<'a, T> where for<'x> T: Trait<'x>, U: Default {}

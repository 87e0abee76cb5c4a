#[inline]
/// doc
pub(crate) const unsafe extern "C" fn f<'a, T: ?Sized + 'a, const N: usize>(x: &'a T) -> [u8; N] where T: Clone, {}

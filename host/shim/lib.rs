//! `#[invocation_handler]` for Wembic SDK modules: marks the module's request
//! handler and generates the exported `invoke` entry that calls it.
//!
//! The expansion itself is C++ (host/, syntax/, src/), linked in by the
//! build script; this crate only registers the macro and carries tokens
//! across the C ABI (bridge.rs).

mod bridge;

// The macro's C entry (src/c_entry.cpp).
extern "C" {
    fn wembic_invocation_handler(
        input: *const bridge::WembicInput,
        output: *mut bridge::WembicOutput,
    ) -> std::os::raw::c_int;
}

use proc_macro::TokenStream;

/// Marks the one request handler of a Wembic SDK module and generates the
/// module's exported entry point, `invoke`, that calls it.
///
/// The handler is handed back unchanged. Beside it the macro writes
/// `#[no_mangle] pub unsafe fn invoke(ptr: *mut u8, len: usize) ->
/// std::ptr::NonNull<u8>`: the runtime calls it with a request's address and
/// length in module memory; it reads the request, converts it to the
/// handler's argument type, calls the handler and writes the result back.
///
/// # Handler shapes
///
/// A plain `fn` (not `const`, `unsafe`, `extern` or generic) that takes no
/// argument or one `String` or `Vec<u8>`, and returns a `String` or a
/// `Vec<u8>`. Types are recognised by their last path segment
/// (`std::string::String` is a `String`); nothing is resolved. A `String`
/// argument must be valid UTF-8: `invoke` unwraps the conversion.
///
/// # `init_fn`
///
/// `#[invocation_handler(init_fn = init)]` calls `init()` once per module
/// instance, before the first request is read. Without it there is no flag
/// and no guard.
///
/// # The `memory` module
///
/// The generated code calls `memory::read_request_from_mem(ptr, len)`, which
/// returns the request as a `Vec<u8>`, and
/// `memory::write_response_to_mem(&[u8])`, whose result's `expect` yields the
/// `NonNull<u8>` that `invoke` returns. The SDK provides that module; it must
/// be in scope where the handler stands.
///
/// # Example
///
/// ```
/// mod memory {
///     // A stand-in for the SDK's module.
///     pub fn read_request_from_mem(ptr: *mut u8, len: usize) -> Vec<u8> {
///         unsafe { std::slice::from_raw_parts(ptr, len) }.to_vec()
///     }
///     pub fn write_response_to_mem(bytes: &[u8]) -> Result<std::ptr::NonNull<u8>, ()> {
///         let leaked: &'static mut [u8] = Vec::leak(bytes.to_vec());
///         std::ptr::NonNull::new(leaked.as_mut_ptr()).ok_or(())
///     }
/// }
///
/// use wembic_sdk_macro::invocation_handler;
///
/// fn init() {}
///
/// #[invocation_handler(init_fn = init)]
/// fn greeting(name: String) -> String {
///     format!("Hello, {}!", name)
/// }
/// # fn main() {
/// # let mut request = *b"world";
/// # let response = unsafe { invoke(request.as_mut_ptr(), request.len()) };
/// # let text = unsafe { std::slice::from_raw_parts(response.as_ptr(), 13) };
/// # assert_eq!(text, b"Hello, world!");
/// # }
/// ```
///
/// # Compile errors
///
/// A handler that breaks a rule gets one compile error at the token it
/// blames, and no code: for a `const`, `unsafe` or `extern` handler, generic
/// parameters or a `where` clause, more than one parameter, a `self`
/// parameter, an argument or return type other than `String` and `Vec<u8>`,
/// a missing return type, and a malformed attribute (anything but
/// `init_fn = name`). An item that is not a function gets the parser's own
/// error where it stopped.
#[proc_macro_attribute]
pub fn invocation_handler(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(wembic_invocation_handler, attr, item)
}

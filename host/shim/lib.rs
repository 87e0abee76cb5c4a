//! `#[invocation_handler]` for Wembic SDK modules: marks the module's request
//! handler and generates the exported `invoke` entry that calls it.
//!
//! A crate holds one handler: the entry has one fixed, unmangled name, so a
//! second handler is a duplicate `invoke`. The attribute's documentation
//! lists the handler shapes it accepts and every compile error it reports.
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
/// # One handler per crate
///
/// `invoke` has one name and `#[no_mangle]`, so a crate holds one handler: a
/// second one in the same module is "the name `invoke` is defined multiple
/// times", in another module "symbol `invoke` is already defined".
///
/// # Compile errors
///
/// A handler that breaks a rule gets exactly one compile error, at the token
/// it blames, and no code. The rules are tried in this order; the first that
/// fails is the one reported, and the attribute's arguments are read only
/// after every rule about the handler has passed. The messages are the
/// macro's own, word for word:
///
/// | error | example | points at |
/// |---|---|---|
/// | `The invocation handler shouldn't be constant` | `const fn h() -> String` | `const` |
/// | `The invocation handler shouldn't be unsage` | `unsafe fn h() -> String` | `unsafe` |
/// | `The invocation handler shouldn't have any custom linkage` | `extern "C" fn h() -> String` | `extern` |
/// | `The invocation handler shouldn't use template parameters` | `fn h<T>() -> String`, `fn h() -> String where` | `fn` |
/// | `The invocation handler shouldn't have more than one argument` | `fn h(a: String, b: String) -> String` | the first parameter |
/// | `Unknown argument` | `fn h(&self) -> String` | the argument |
/// | `Incorrect argument type - only Vec<u8> and String are supported` | `fn h(a: &str) -> String`, `-> ()` | the type |
/// | `Only String and Vec<u8> input types are supported (also, it is possible not to specify the input argument)` | `fn h(a: Box<str>) -> String` | the type's last segment |
/// | `It has to be a bracketed value after Vec` | `fn h(a: Vec) -> String` | the attribute (`Vec(u8)`: the parentheses) |
/// | `Unsuitable type in Vec brackets - only Vec<u8> is supported` | `Vec<String>`, `Vec<>`, `Vec<&u8>` | the attribute for a wrong name, else the element |
/// | `The invocation handler should have the return value` | `fn h(a: String) {}` | the attribute |
/// | `Expected a valid ident` | `#[invocation_handler("init_fn" = init)]` | the first token |
/// | `` Expected a `init_fn` token in invocation_handler macros attributes `` | `#[invocation_handler(init = init)]` | the key |
/// | `` expected `=` `` | `#[invocation_handler(init_fn : init)]` | the token after the key |
/// | `Expected a function name` | `#[invocation_handler(init_fn = "init")]` | `init_fn` |
/// | `unexpected token` | `#[invocation_handler(init_fn = init,)]` | the first token left over |
///
/// An item that is not a function item gets the parser's own error (such as
/// "expected `fn`") where it stopped, and its attribute is not read. Types
/// are recognised by the text of their last path segment; a type handed over
/// by a `macro_rules!` fragment (`$t:ty`) is classified by what it holds.
#[proc_macro_attribute]
pub fn invocation_handler(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(wembic_invocation_handler, attr, item)
}

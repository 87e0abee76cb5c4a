//! `#[invocation_handler]` for Wembic SDK modules: marks the module's request
//! handler and generates the exported `invoke` entry that calls it.
//!
//! The expansion itself is C++ (host/, syntax/, src/), linked in by the
//! build script; this crate only registers the macro and carries tokens
//! across the C ABI (bridge.rs).

mod bridge;

use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn invocation_handler(attr: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(bridge::wembic_invocation_handler, attr, item)
}

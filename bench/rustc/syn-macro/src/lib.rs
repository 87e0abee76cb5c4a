//! What a Rust user would otherwise write: parse the item as a function with
//! syn and print it back with quote.

use proc_macro::TokenStream;
use quote::quote;

#[proc_macro_attribute]
pub fn invocation_handler(_attr: TokenStream, item: TokenStream) -> TokenStream {
    let item = syn::parse_macro_input!(item as syn::ItemFn);
    quote!(#item).into()
}

//! The floor: what any attribute macro that reads its whole input pays at the
//! compiler's bridge. Every token is visited and an equal stream is built
//! from them: a new group (same delimiter and span) for each group, a clone
//! of each leaf. Handing the input back untouched would cost nothing.

use proc_macro::{Group, TokenStream, TokenTree};

fn rebuild(stream: TokenStream) -> TokenStream {
    stream
        .into_iter()
        .map(|tree| match tree {
            TokenTree::Group(g) => {
                let mut copy = Group::new(g.delimiter(), rebuild(g.stream()));
                copy.set_span(g.span());
                TokenTree::Group(copy)
            }
            leaf => leaf.clone(),
        })
        .collect()
}

#[proc_macro_attribute]
pub fn invocation_handler(_attr: TokenStream, item: TokenStream) -> TokenStream {
    rebuild(item)
}

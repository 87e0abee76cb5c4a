//! The compiler's answers, gathered while it expands `xid_tables!()`: a proc
//! macro runs inside rustc, so `Ident::new` says what this very compiler
//! takes as an identifier.

use proc_macro::{Ident, Literal, Span, TokenStream, TokenTree};
use std::panic;

// A sorted list of transitions, code point << bits | state, from U+0080 in
// state 0: the state holds up to the next transition.
fn transitions(bits: u32, state_of: &mut dyn FnMut(char) -> u32) -> Vec<u32> {
    let mut out = Vec::new();
    let mut state = 0;
    for cp in 0x80u32..=0x10FFFF {
        // A surrogate is no char; it keeps the state of what precedes it.
        if let Some(c) = char::from_u32(cp) {
            let now = state_of(c);
            if now != state {
                out.push(cp << bits | now);
                state = now;
            }
        }
    }
    out
}

fn is_ident(text: &str) -> bool {
    panic::catch_unwind(|| Ident::new(text, Span::call_site())).is_ok()
}

/// Expands to a string literal: the two tables as C++ arrays, `kXid` (bit 1
/// XID_Start: the character alone is an identifier; bit 0 XID_Continue: `a`
/// then the character is one) and `kEscape` (bit 0: `char::escape_debug`
/// writes the character as `\u{...}`).
#[proc_macro]
pub fn xid_tables(_: TokenStream) -> TokenStream {
    // Ident::new panics on what is no identifier; nearly every code point
    // is one such, and the default hook would print each.
    let hook = panic::take_hook();
    panic::set_hook(Box::new(|_| {}));
    let mut buf = String::new();
    let xid = transitions(2, &mut |c| {
        buf.clear();
        buf.push(c);
        let start = is_ident(&buf) as u32;
        buf.clear();
        buf.push('a');
        buf.push(c);
        let cont = is_ident(&buf) as u32;
        start << 1 | cont
    });
    panic::set_hook(hook);
    let escape = transitions(1, &mut |c| {
        c.escape_debug().to_string().starts_with("\\u") as u32
    });
    let text = format!(
        "// bit 1: XID_Start, bit 0: XID_Continue. Starts at U+0080 in state 0.\n\
         inline constexpr std::uint32_t kXid[] = {{{}}};\n\n\
         // bit 0: escape_debug prints the character as \\u{{...}}.\n\
         inline constexpr std::uint32_t kEscape[] = {{{}}};\n",
        hex_list(&xid),
        hex_list(&escape)
    );
    TokenTree::Literal(Literal::string(&text)).into()
}

fn hex_list(values: &[u32]) -> String {
    let items: Vec<String> = values.iter().map(|v| format!("{:#x}", v)).collect();
    items.join(", ") + ","
}

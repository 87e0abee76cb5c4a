// The Rust side of the C ABI (host/c_abi.h): flattens the compiler's token
// streams into records and a span table, calls a C entry, and rebuilds the
// records it answers into a TokenStream.
//
// Everything runs on the thread rustc called the macro on, the only one
// where proc_macro handles are valid. Neither direction recurses, so nesting
// depth costs heap, not stack; the C++ parser's depth guard reads this
// thread's stack bounds and stops deep input before the stack runs out.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::os::raw::{c_char, c_int, c_void};

// The codes of host/c_abi.h (the record kinds' and delimiters' made from
// host/token_kind.def), number for number: tests/unit/abi_codes_test.cpp
// reads these lines and compares them with the C++ side's.
pub const WEMBIC_IDENT: u8 = 0;
pub const WEMBIC_PUNCT: u8 = 1;
pub const WEMBIC_LITERAL: u8 = 2;
pub const WEMBIC_GROUP: u8 = 3;
pub const WEMBIC_END: u8 = 4;

const WEMBIC_ALONE: u8 = 0;
const WEMBIC_JOINT: u8 = 1;

const WEMBIC_PARENTHESIS: u8 = 0;
const WEMBIC_BRACE: u8 = 1;
const WEMBIC_BRACKET: u8 = 2;
const WEMBIC_NO_DELIMITER: u8 = 3;

const WEMBIC_STRING_VALUE: u8 = 1;

const WEMBIC_LOCATION_UNKNOWN: u8 = 0;
const WEMBIC_LOCATED: u8 = 1;
const WEMBIC_UNLOCATED: u8 = 2;

pub const WEMBIC_OK: c_int = 0;
pub const WEMBIC_NEED_SPANS: c_int = 1;
pub const WEMBIC_FAILED: c_int = 2;

const NO_SOURCE: u32 = u32::MAX;

#[repr(C)]
#[derive(Clone, Copy)]
pub struct WembicToken {
    pub text: *const u8,
    pub text_len: u32,
    pub span: u32,
    pub source: u32,
    pub offset: u32,
    pub kind: u8,
    pub aux: u8,
    pub reserved: [u8; 6],
}

// The record layouts host/c_abi_codes.h checks on the C++ side. Offsets are
// read off a constant record turned into bytes: each field holds a value
// whose every byte is its own marker, so the check needs no offset_of!.
const _: () = {
    const POINTER: usize = std::mem::size_of::<*const u8>();
    const MARKED: WembicToken = WembicToken {
        text: std::ptr::null(),
        text_len: 0x0101_0101,
        span: 0x0202_0202,
        source: 0x0303_0303,
        offset: 0x0404_0404,
        kind: 5,
        aux: 6,
        reserved: [7; 6],
    };
    const BYTES: [u8; POINTER + 24] = unsafe { std::mem::transmute(MARKED) };
    const fn field_at(at: usize, len: usize, marker: u8) -> bool {
        let mut i = at;
        while i < at + len {
            if BYTES[i] != marker {
                return false;
            }
            i += 1;
        }
        true
    }
    assert!(std::mem::size_of::<WembicToken>() == POINTER + 24);
    assert!(field_at(0, POINTER, 0));
    assert!(field_at(POINTER, 4, 1));
    assert!(field_at(POINTER + 4, 4, 2));
    assert!(field_at(POINTER + 8, 4, 3));
    assert!(field_at(POINTER + 12, 4, 4));
    assert!(field_at(POINTER + 16, 1, 5));
    assert!(field_at(POINTER + 17, 1, 6));
    assert!(field_at(POINTER + 18, 6, 7));
    assert!(std::mem::size_of::<WembicInput>() == if POINTER == 8 { 32 } else { 20 });
    assert!(std::mem::size_of::<WembicOutput>() == if POINTER == 8 { 48 } else { 24 });
};

#[repr(C)]
pub struct WembicInput {
    pub tokens: *const WembicToken,
    pub attr_len: u32,
    pub item_len: u32,
    pub span_locations: *const u8,
    pub span_count: u32,
}

#[repr(C)]
pub struct WembicOutput {
    pub tokens: *const WembicToken,
    pub len: u32,
    pub needed_spans: *const u32,
    pub needed_len: u32,
    pub message: *const c_char,
    pub owner: *mut c_void,
}

impl WembicOutput {
    fn empty() -> WembicOutput {
        WembicOutput {
            tokens: std::ptr::null(),
            len: 0,
            needed_spans: std::ptr::null(),
            needed_len: 0,
            message: std::ptr::null(),
            owner: std::ptr::null_mut(),
        }
    }
}

pub type Entry =
    unsafe extern "C" fn(input: *const WembicInput, output: *mut WembicOutput) -> c_int;

// The entries themselves are declared by the crates that register them.
extern "C" {
    pub fn wembic_output_free(output: *mut WembicOutput);
    fn memcpy(dst: *mut c_void, src: *const c_void, len: usize) -> *mut c_void;
}

// The input of one expansion, flattened.
//
// The shim is built as the user's cargo builds a proc macro, by default at
// opt-level 0, where every generic std call (Vec growth, iterator adaptors,
// slice copies) is a real call with its debug checks. So the per-token paths
// here and in rebuild keep to few calls: plain loops over slices, one record
// push per token, punctuation text taken from a static table.
struct Flat {
    records: Vec<WembicToken>,
    // Identifier and literal texts; their records point into it once
    // flattening is done.
    text: Vec<u8>,
    // Span handle -> the input token with that span (handle 0: the call
    // site), one entry a token, so a record's `span` finds its token too.
    tokens: Vec<InputToken>,
    groups: Vec<Group>,
    // Whether the input holds an invisible group (a macro_rules fragment).
    fragments: bool,
    // The item as rustc passed it, and where its records are.
    item: TokenStream,
    attr_len: usize,
    item_len: usize,
}

// One entry of the span table.
struct InputToken {
    span: Span,
    leaf: Leaf,
}

// An input token as the rebuild reuses it: identifiers, literals and groups
// go back to the compiler as they came. Identifiers and literals are kept in
// place (plain data on current toolchains, so dropping the table is one
// free); a group owns a stream handle and sits in `groups`.
enum Leaf {
    None,
    Ident(Ident),
    Literal(Literal),
    Group(usize),
}

// Every ASCII character at its own index: a punctuation record's text points
// here rather than into the text buffer.
static ASCII: [u8; 128] = ascii_table();

const fn ascii_table() -> [u8; 128] {
    let mut table = [0u8; 128];
    let mut i = 0;
    while i < 128 {
        table[i] = i as u8;
        i += 1;
    }
    table
}

impl Flat {
    fn new() -> Flat {
        Flat {
            records: Vec::new(),
            text: Vec::new(),
            tokens: vec![InputToken {
                span: Span::call_site(),
                leaf: Leaf::None,
            }],
            groups: Vec::new(),
            fragments: false,
            item: TokenStream::new(),
            attr_len: 0,
            item_len: 0,
        }
    }

    // `text` is an offset into the text buffer for identifiers and literals
    // (fix_texts makes it a pointer), the character itself for punctuation.
    fn push(&mut self, kind: u8, aux: u8, span: u32, text: *const u8, len: usize) {
        if len > u32::MAX as usize {
            panic!("wembic: token text too long");
        }
        self.records.push(WembicToken {
            text,
            text_len: len as u32,
            span,
            source: NO_SOURCE,
            offset: 0,
            kind,
            aux,
            reserved: [0; 6],
        });
    }

    // A new span handle, for the token `leaf` (Leaf::None: punctuation).
    fn add_token(&mut self, span: Span, leaf: Leaf) -> u32 {
        self.tokens.push(InputToken { span, leaf });
        (self.tokens.len() - 1) as u32
    }

    // A token's printed text appended to the text buffer: its offset and
    // length.
    fn write_text<T: std::fmt::Display>(&mut self, token: &T) -> (*const u8, usize) {
        let at = self.text.len();
        if std::fmt::write(&mut TextSink(&mut self.text), format_args!("{}", token)).is_err() {
            panic!("wembic: a token's text could not be written");
        }
        (at as *const u8, self.text.len() - at)
    }

    fn flatten(&mut self, stream: TokenStream) {
        let mut outer: Vec<(proc_macro::token_stream::IntoIter, usize)> = Vec::new();
        let mut iter = stream.into_iter();
        loop {
            let tree = match iter.next() {
                Some(tree) => tree,
                None => match outer.pop() {
                    Some((parent, group)) => {
                        iter = parent;
                        self.close_group(group);
                        continue;
                    }
                    None => break,
                },
            };
            match tree {
                TokenTree::Group(g) => {
                    let span = self.add_token(g.span(), Leaf::Group(self.groups.len()));
                    let delimiter = delimiter_code(g.delimiter());
                    let inner = g.stream().into_iter();
                    if delimiter == WEMBIC_NO_DELIMITER {
                        self.fragments = true;
                    }
                    let group = self.records.len();
                    self.groups.push(g);
                    self.push(WEMBIC_GROUP, delimiter, span, std::ptr::null(), 0);
                    outer.push((std::mem::replace(&mut iter, inner), group));
                }
                TokenTree::Ident(i) => {
                    let (at, len) = self.write_text(&i);
                    let span = self.add_token(i.span(), Leaf::Ident(i));
                    self.push(WEMBIC_IDENT, 0, span, at, len);
                }
                TokenTree::Punct(p) => {
                    let span = self.add_token(p.span(), Leaf::None);
                    let ch = p.as_char() as usize;
                    if ch >= ASCII.len() {
                        panic!("wembic: punctuation outside ASCII");
                    }
                    let joint = if p.spacing() == Spacing::Joint {
                        WEMBIC_JOINT
                    } else {
                        WEMBIC_ALONE
                    };
                    let text = ASCII[ch..].as_ptr();
                    self.push(WEMBIC_PUNCT, joint, span, text, 1);
                }
                TokenTree::Literal(l) => {
                    let (at, len) = self.write_text(&l);
                    let span = self.add_token(l.span(), Leaf::Literal(l));
                    self.push(WEMBIC_LITERAL, 0, span, at, len);
                }
            }
        }
    }

    // The end record of the group whose record is at `group`.
    fn close_group(&mut self, group: usize) {
        let (aux, span) = (self.records[group].aux, self.records[group].span);
        let end = self.records.len();
        self.push(WEMBIC_END, aux, span, std::ptr::null(), 0);
        let distance = (end - group) as u32;
        let records = &mut self.records[..];
        records[group].offset = distance;
        records[end].offset = distance;
    }

    fn fix_texts(&mut self) {
        let base = self.text.as_ptr();
        let records = &mut self.records[..];
        let mut i = 0;
        while i < records.len() {
            let kind = records[i].kind;
            if kind == WEMBIC_IDENT || kind == WEMBIC_LITERAL {
                records[i].text = base.wrapping_add(records[i].text as usize);
            }
            i += 1;
        }
    }

    // The span a rebuilt token gets: its input token's for a repeated token,
    // else the handle the record carries.
    fn span_of(&self, r: &WembicToken) -> Span {
        let handle = if r.source != NO_SOURCE {
            match self.records.get(r.source as usize) {
                Some(input) => input.span,
                None => panic!(
                    "wembic: output names input token {} of {}",
                    r.source,
                    self.records.len()
                ),
            }
        } else {
            r.span
        };
        match self.tokens.get(handle as usize) {
            Some(token) => token.span,
            None => panic!("wembic: output span handle {} out of range", handle),
        }
    }
}

// Appends to the text buffer with one reserve and one copy a call, where the
// generic Vec and io::Write paths cost hundreds of instructions a token at
// opt-level 0.
struct TextSink<'a>(&'a mut Vec<u8>);

impl std::fmt::Write for TextSink<'_> {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        let (len, add) = (self.0.len(), s.len());
        if add == 0 {
            return Ok(());
        }
        self.0.reserve(add);
        // SAFETY: reserve made room for `add` bytes after `len`, and a str
        // never overlaps the buffer. libc's memcpy, because the standard
        // copy's debug checks cost more than the copy at opt-level 0.
        unsafe {
            memcpy(
                self.0.as_mut_ptr().wrapping_add(len) as *mut c_void,
                s.as_ptr() as *const c_void,
                add,
            );
            self.0.set_len(len + add);
        }
        Ok(())
    }
}

fn delimiter_code(d: Delimiter) -> u8 {
    match d {
        Delimiter::Parenthesis => WEMBIC_PARENTHESIS,
        Delimiter::Brace => WEMBIC_BRACE,
        Delimiter::Bracket => WEMBIC_BRACKET,
        Delimiter::None => WEMBIC_NO_DELIMITER,
    }
}

fn delimiter_of(aux: u8) -> Delimiter {
    match aux {
        WEMBIC_PARENTHESIS => Delimiter::Parenthesis,
        WEMBIC_BRACE => Delimiter::Brace,
        WEMBIC_BRACKET => Delimiter::Bracket,
        WEMBIC_NO_DELIMITER => Delimiter::None,
        _ => panic!("wembic: bad delimiter {} in output", aux),
    }
}

// Frees the output when dropped, on every path out of expand.
struct OwnedOutput(WembicOutput);

impl Drop for OwnedOutput {
    fn drop(&mut self) {
        unsafe { wembic_output_free(&mut self.0) }
    }
}

// The C side's array of len elements at ptr (which may be null when len is 0).
fn c_slice<'a, T>(ptr: *const T, len: u32) -> &'a [T] {
    if len == 0 {
        &[]
    } else {
        unsafe { std::slice::from_raw_parts(ptr, len as usize) }
    }
}

/// One expansion through a C entry: `attr` and `item` in, the entry's answer
/// out. A failure inside the C++ core becomes a panic with its message, which
/// rustc reports as a failed expansion.
pub fn expand(entry: Entry, attr: TokenStream, item: TokenStream) -> TokenStream {
    let mut flat = Flat::new();
    flat.flatten(attr);
    let attr_len = flat.records.len();
    flat.item = item.clone();
    flat.flatten(item);
    flat.fix_texts();
    let item_len = flat.records.len() - attr_len;
    flat.attr_len = attr_len;
    flat.item_len = item_len;

    let mut locations = vec![WEMBIC_LOCATION_UNKNOWN; flat.tokens.len()];
    loop {
        let input = WembicInput {
            tokens: flat.records.as_ptr(),
            attr_len: attr_len as u32,
            item_len: item_len as u32,
            span_locations: locations.as_ptr(),
            span_count: flat.tokens.len() as u32,
        };
        let mut output = OwnedOutput(WembicOutput::empty());
        let status = unsafe { entry(&input, &mut output.0) };
        match status {
            WEMBIC_OK => {
                return rebuild(&flat, c_slice(output.0.tokens, output.0.len));
            }
            WEMBIC_NEED_SPANS => {
                let needed = c_slice(output.0.needed_spans, output.0.needed_len);
                // Asking rustc is costly, so only the spans the expansion
                // looked at are asked, and each once.
                let mut progress = false;
                for &handle in needed {
                    let slot = match locations.get_mut(handle as usize) {
                        Some(slot) => slot,
                        None => panic!(
                            "wembic: expansion asked about span handle {} out of range",
                            handle
                        ),
                    };
                    if *slot == WEMBIC_LOCATION_UNKNOWN {
                        let debug = format!("{:?}", flat.tokens[handle as usize].span);
                        *slot = if debug.ends_with("bytes(0..0)") {
                            WEMBIC_UNLOCATED
                        } else {
                            WEMBIC_LOCATED
                        };
                        progress = true;
                    }
                }
                if !progress {
                    panic!("wembic: expansion asked again about spans it was told");
                }
            }
            WEMBIC_FAILED => {
                let message = if output.0.message.is_null() {
                    "the C++ expansion failed".to_string()
                } else {
                    unsafe { std::ffi::CStr::from_ptr(output.0.message) }
                        .to_string_lossy()
                        .into_owned()
                };
                drop(output);
                panic!("{}", message);
            }
            other => panic!("wembic: unknown status {} from the C++ core", other),
        }
    }
}

fn utf8<'a>(r: &WembicToken) -> &'a str {
    match std::str::from_utf8(c_slice(r.text, r.text_len)) {
        Ok(s) => s,
        Err(_) => panic!("wembic: output token text is not UTF-8"),
    }
}

// Records -> TokenStream, bottom-up: a group's trees collect on a stack
// until its end record wraps them. A group handed back unchanged (every
// record inside repeats the input in order) is the input group itself, which
// is cheaper than rebuilding its contents.
//
// Invisible groups need more than that. rustc keeps the meaning of a
// macro_rules fragment (`$e:expr` stays one operand) only while the group
// sits inside a stream it made: any group a proc macro makes or hands back
// as a tree is re-read with transparent invisible delimiters, so `$e * 2`
// with `$e` = `1 + 2` would become `1 + 2 * 2`. So a group that directly
// holds an input invisible group comes back as the input group whenever its
// tokens are the input's tokens, spacing aside (the input's spacing is what
// rustc read the user's code with), and so does the whole item when its top
// level holds one.
fn rebuild(flat: &Flat, records: &[WembicToken]) -> TokenStream {
    let input = &flat.records[..];
    let tokens_in = &flat.tokens[..];
    let exact = unchanged_runs(input, records, Compare::Exact);
    // Without an invisible group in the input nothing holds a fragment, and
    // the exact runs decide alone.
    let (tokens, holds, top_holds) = if flat.fragments {
        let (holds, top) = holds_fragment(input, records);
        (
            unchanged_runs(input, records, Compare::SpacingAside),
            holds,
            top,
        )
    } else {
        (Vec::new(), Vec::new(), false)
    };
    let mut open: Vec<(Vec<TokenTree>, usize)> = Vec::new();
    let mut trees: Vec<TokenTree> = Vec::new();
    let mut head: Option<TokenStream> = None;
    let mut i = 0;
    if top_holds && repeats_item(flat, records, &tokens) {
        head = Some(flat.item.clone());
        i = flat.item_len;
    }
    while i < records.len() {
        let at = i;
        let r = &records[at];
        i += 1;
        let tree = match r.kind {
            WEMBIC_GROUP => {
                let inside = r.offset as usize;
                let runs = if flat.fragments && holds[at] {
                    &tokens[..]
                } else {
                    &exact[..]
                };
                // A run longer than the group means the source is an input
                // group record (checked when the run was counted).
                if runs[at] as usize > inside && input[r.source as usize].offset == r.offset {
                    let from = &tokens_in[input[r.source as usize].span as usize];
                    if let Leaf::Group(g) = from.leaf {
                        trees.push(TokenTree::Group(flat.groups[g].clone()));
                        i += inside;
                        continue;
                    }
                }
                open.push((std::mem::take(&mut trees), at));
                continue;
            }
            WEMBIC_END => {
                let (parent, start) = match open.pop() {
                    Some(top) => top,
                    None => panic!("wembic: unbalanced group end in output"),
                };
                let inner: TokenStream =
                    std::mem::replace(&mut trees, parent).into_iter().collect();
                let g = &records[start];
                let mut group = Group::new(delimiter_of(g.aux), inner);
                group.set_span(flat.span_of(g));
                TokenTree::Group(group)
            }
            WEMBIC_IDENT | WEMBIC_LITERAL if r.source != NO_SOURCE => {
                let leaf = match input.get(r.source as usize) {
                    Some(from) => &tokens_in[from.span as usize].leaf,
                    None => &Leaf::None,
                };
                match (leaf, r.kind) {
                    (Leaf::Ident(ident), WEMBIC_IDENT) => TokenTree::Ident(ident.clone()),
                    (Leaf::Literal(literal), WEMBIC_LITERAL) => TokenTree::Literal(literal.clone()),
                    _ => panic!(
                        "wembic: output record {} names input {} of another kind",
                        at, r.source
                    ),
                }
            }
            WEMBIC_IDENT => {
                let text = utf8(r);
                let span = flat.span_of(r);
                let ident = if let Some(raw) = text.strip_prefix("r#") {
                    Ident::new_raw(raw, span)
                } else {
                    Ident::new(text, span)
                };
                TokenTree::Ident(ident)
            }
            WEMBIC_LITERAL => {
                let text = utf8(r);
                let mut literal = if r.aux == WEMBIC_STRING_VALUE {
                    Literal::string(text)
                } else {
                    parse_literal(text)
                };
                literal.set_span(flat.span_of(r));
                TokenTree::Literal(literal)
            }
            WEMBIC_PUNCT => {
                let ch = match utf8(r).chars().next() {
                    Some(ch) => ch,
                    None => panic!("wembic: empty punctuation in output"),
                };
                let spacing = if r.aux == WEMBIC_JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(flat.span_of(r));
                TokenTree::Punct(punct)
            }
            kind => panic!("wembic: bad record kind {} in output", kind),
        };
        trees.push(tree);
    }
    if !open.is_empty() {
        panic!("wembic: unclosed group in output");
    }
    let rest: TokenStream = trees.into_iter().collect();
    match head {
        Some(mut stream) => {
            stream.extend(std::iter::once(rest));
            stream
        }
        None => rest,
    }
}

// Whether an output record must repeat its input record's spacing too.
#[derive(Clone, Copy)]
enum Compare {
    Exact,
    SpacingAside,
}

const NOT_REPEATED: usize = usize::MAX;

// The input record an output record repeats (same kind, and same character
// or delimiter, and same spacing unless set aside), or NOT_REPEATED. An end
// record names its group's source, so its own input index is the group's
// plus the offset.
fn repeated_input(
    input: &[WembicToken],
    records: &[WembicToken],
    i: usize,
    compare: Compare,
) -> usize {
    let r = &records[i];
    if r.source == NO_SOURCE {
        return NOT_REPEATED;
    }
    let mut index = r.source as usize;
    if r.kind == WEMBIC_END {
        let back = r.offset as usize;
        if back > i || records[i - back].source == NO_SOURCE {
            return NOT_REPEATED;
        }
        index = records[i - back].source as usize + back;
    }
    if index >= input.len() || input[index].kind != r.kind {
        return NOT_REPEATED;
    }
    let from = &input[index];
    let same = match r.kind {
        WEMBIC_PUNCT => {
            (matches!(compare, Compare::SpacingAside) || from.aux == r.aux) && same_text(from, r)
        }
        WEMBIC_GROUP | WEMBIC_END => from.aux == r.aux,
        _ => true,
    };
    if same {
        index
    } else {
        NOT_REPEATED
    }
}

fn same_text(a: &WembicToken, b: &WembicToken) -> bool {
    a.text_len == b.text_len
        && (a.text == b.text || c_slice(a.text, a.text_len) == c_slice(b.text, b.text_len))
}

// runs[i]: how many records from i on repeat consecutive input records.
fn unchanged_runs(input: &[WembicToken], records: &[WembicToken], compare: Compare) -> Vec<u32> {
    let mut runs = vec![0u32; records.len()];
    let out = &mut runs[..];
    // The input index that record i + 1 repeats.
    let mut next = NOT_REPEATED;
    let mut i = records.len();
    while i > 0 {
        i -= 1;
        let here = repeated_input(input, records, i, compare);
        if here != NOT_REPEATED {
            out[i] = if next != NOT_REPEATED && next == here + 1 {
                out[i + 1] + 1
            } else {
                1
            };
        }
        next = here;
    }
    runs
}

// For each output group record, whether one of its direct children is an
// invisible group from the input; and whether the top level holds one.
fn holds_fragment(input: &[WembicToken], records: &[WembicToken]) -> (Vec<bool>, bool) {
    let mut holds = vec![false; records.len()];
    let mut top = false;
    let mut open: Vec<usize> = Vec::new();
    let mut i = 0;
    while i < records.len() {
        let r = &records[i];
        if r.kind == WEMBIC_GROUP {
            let source = r.source as usize;
            let from_input = r.source != NO_SOURCE
                && source < input.len()
                && input[source].kind == WEMBIC_GROUP
                && input[source].aux == WEMBIC_NO_DELIMITER;
            if r.aux == WEMBIC_NO_DELIMITER && from_input {
                match open.last() {
                    Some(&parent) => holds[parent] = true,
                    None => top = true,
                }
            }
            open.push(i);
        } else if r.kind == WEMBIC_END {
            open.pop();
        }
        i += 1;
    }
    (holds, top)
}

// Whether the output starts with the whole item, token for token.
fn repeats_item(flat: &Flat, records: &[WembicToken], tokens: &[u32]) -> bool {
    flat.item_len > 0
        && tokens
            .first()
            .map_or(false, |&run| run as usize >= flat.item_len)
        && records[0].source as usize == flat.attr_len
}

fn parse_literal(text: &str) -> Literal {
    if let Ok(literal) = text.parse::<Literal>() {
        return literal;
    }
    // Some toolchains' Literal parser refuses forms a whole stream accepts.
    if let Ok(stream) = text.parse::<TokenStream>() {
        let mut trees = stream.into_iter();
        if let (Some(TokenTree::Literal(literal)), None) = (trees.next(), trees.next()) {
            return literal;
        }
    }
    panic!("invalid token stream");
}

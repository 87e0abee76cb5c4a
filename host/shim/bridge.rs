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

// The codes of host/c_abi.h, number for number.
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
}

// The input of one expansion, flattened.
struct Flat {
    records: Vec<WembicToken>,
    // Token texts; records point into it once flattening is done.
    text: Vec<u8>,
    // Span handle -> span; handle 0 is the call site.
    spans: Vec<Span>,
    // Record index -> the input token, for identifiers, literals and groups,
    // which go back to the compiler as they came.
    leaves: Vec<Option<TokenTree>>,
    // The item as rustc passed it, and where its records are.
    item: TokenStream,
    attr_len: usize,
    item_len: usize,
}

impl Flat {
    fn new() -> Flat {
        Flat {
            records: Vec::new(),
            text: Vec::new(),
            spans: vec![Span::call_site()],
            leaves: Vec::new(),
            item: TokenStream::new(),
            attr_len: 0,
            item_len: 0,
        }
    }

    fn push(
        &mut self,
        kind: u8,
        aux: u8,
        span: u32,
        text: &[u8],
        leaf: Option<TokenTree>,
    ) -> usize {
        let at = self.text.len();
        self.text.extend_from_slice(text);
        self.push_written(kind, aux, span, at, leaf)
    }

    // A record whose text was written to `text` from `at` on.
    fn push_written(
        &mut self,
        kind: u8,
        aux: u8,
        span: u32,
        at: usize,
        leaf: Option<TokenTree>,
    ) -> usize {
        let len = self.text.len() - at;
        if len > u32::MAX as usize {
            panic!("wembic: token text too long");
        }
        self.records.push(WembicToken {
            // An offset into `text` until fix_texts.
            text: at as *const u8,
            text_len: len as u32,
            span,
            source: NO_SOURCE,
            offset: 0,
            kind,
            aux,
            reserved: [0; 6],
        });
        self.leaves.push(leaf);
        self.records.len() - 1
    }

    fn add_span(&mut self, span: Span) -> u32 {
        self.spans.push(span);
        (self.spans.len() - 1) as u32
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
                        let (aux, span) = (self.records[group].aux, self.records[group].span);
                        let end = self.push(WEMBIC_END, aux, span, &[], None);
                        let distance = (end - group) as u32;
                        self.records[group].offset = distance;
                        self.records[end].offset = distance;
                        continue;
                    }
                    None => break,
                },
            };
            match tree {
                TokenTree::Group(g) => {
                    let span = self.add_span(g.span());
                    let inner = g.stream().into_iter();
                    let delimiter = delimiter_code(g.delimiter());
                    let group = self.push(
                        WEMBIC_GROUP,
                        delimiter,
                        span,
                        &[],
                        Some(TokenTree::Group(g)),
                    );
                    outer.push((std::mem::replace(&mut iter, inner), group));
                }
                TokenTree::Ident(i) => {
                    let span = self.add_span(i.span());
                    let at = self.text.len();
                    write_display(&mut self.text, &i);
                    self.push_written(WEMBIC_IDENT, 0, span, at, Some(TokenTree::Ident(i)));
                }
                TokenTree::Punct(p) => {
                    let span = self.add_span(p.span());
                    let mut buf = [0u8; 4];
                    let text = p.as_char().encode_utf8(&mut buf);
                    let joint = if p.spacing() == Spacing::Joint {
                        WEMBIC_JOINT
                    } else {
                        WEMBIC_ALONE
                    };
                    self.push(WEMBIC_PUNCT, joint, span, text.as_bytes(), None);
                }
                TokenTree::Literal(l) => {
                    let span = self.add_span(l.span());
                    let at = self.text.len();
                    write_display(&mut self.text, &l);
                    self.push_written(WEMBIC_LITERAL, 0, span, at, Some(TokenTree::Literal(l)));
                }
            }
        }
    }

    fn fix_texts(&mut self) {
        let base = self.text.as_ptr();
        for r in &mut self.records {
            r.text = base.wrapping_add(r.text as usize);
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
        match self.spans.get(handle as usize) {
            Some(span) => *span,
            None => panic!("wembic: output span handle {} out of range", handle),
        }
    }
}

// A token's printed text, straight into the text buffer (no String each).
fn write_display<T: std::fmt::Display>(buf: &mut Vec<u8>, token: &T) {
    use std::io::Write;
    write!(buf, "{}", token).expect("writing to a Vec cannot fail");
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

fn c_text<'a>(ptr: *const u8, len: u32) -> &'a [u8] {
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

    let mut locations = vec![WEMBIC_LOCATION_UNKNOWN; flat.spans.len()];
    loop {
        let input = WembicInput {
            tokens: flat.records.as_ptr(),
            attr_len: attr_len as u32,
            item_len: item_len as u32,
            span_locations: locations.as_ptr(),
            span_count: flat.spans.len() as u32,
        };
        let mut output = OwnedOutput(WembicOutput::empty());
        let status = unsafe { entry(&input, &mut output.0) };
        match status {
            WEMBIC_OK => {
                let records = if output.0.len == 0 {
                    &[][..]
                } else {
                    unsafe { std::slice::from_raw_parts(output.0.tokens, output.0.len as usize) }
                };
                return rebuild(&flat, records);
            }
            WEMBIC_NEED_SPANS => {
                let needed = if output.0.needed_len == 0 {
                    &[][..]
                } else {
                    unsafe {
                        std::slice::from_raw_parts(
                            output.0.needed_spans,
                            output.0.needed_len as usize,
                        )
                    }
                };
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
                        let debug = format!("{:?}", flat.spans[handle as usize]);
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
    match std::str::from_utf8(c_text(r.text, r.text_len)) {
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
    let exact = unchanged_runs(flat, records, Compare::Exact);
    let tokens = unchanged_runs(flat, records, Compare::SpacingAside);
    let (holds, top_holds) = holds_fragment(flat, records);
    let mut open: Vec<(Vec<TokenTree>, usize)> = Vec::new();
    let mut trees: Vec<TokenTree> = Vec::new();
    let mut head: Option<TokenStream> = None;
    let mut i = 0;
    if top_holds && repeats_item(flat, records, &tokens) {
        head = Some(flat.item.clone());
        i = flat.item_len;
    }
    while i < records.len() {
        let r = &records[i];
        i += 1;
        let tree = match r.kind {
            WEMBIC_GROUP => {
                let inside = r.offset as usize;
                let runs = if holds[i - 1] { &tokens } else { &exact };
                if runs[i - 1] as usize > inside
                    && flat.records[r.source as usize].offset == r.offset
                {
                    if let Some(Some(group)) = flat.leaves.get(r.source as usize) {
                        trees.push(group.clone());
                        i += inside;
                        continue;
                    }
                }
                open.push((std::mem::take(&mut trees), i - 1));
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
                match flat.leaves.get(r.source as usize) {
                    Some(Some(leaf)) if same_kind(leaf, r.kind) => leaf.clone(),
                    _ => panic!(
                        "wembic: output record {} names input {} of another kind",
                        i - 1,
                        r.source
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
#[derive(Clone, Copy, PartialEq)]
enum Compare {
    Exact,
    SpacingAside,
}

// The input record an output record repeats (same kind, and same character
// or delimiter, and same spacing unless set aside), if any. An end record
// names its group's source, so its own input index is the group's plus the
// offset.
fn repeated_input(
    flat: &Flat,
    records: &[WembicToken],
    i: usize,
    compare: Compare,
) -> Option<usize> {
    let r = &records[i];
    if r.source == NO_SOURCE {
        return None;
    }
    let index = if r.kind == WEMBIC_END {
        let group = i.checked_sub(r.offset as usize)?;
        let source = records[group].source;
        if source == NO_SOURCE {
            return None;
        }
        source as usize + r.offset as usize
    } else {
        r.source as usize
    };
    let input = flat.records.get(index)?;
    let same = input.kind == r.kind
        && match r.kind {
            WEMBIC_PUNCT => {
                (compare == Compare::SpacingAside || input.aux == r.aux)
                    && c_text(input.text, input.text_len) == c_text(r.text, r.text_len)
            }
            WEMBIC_GROUP | WEMBIC_END => input.aux == r.aux,
            _ => true,
        };
    if same {
        Some(index)
    } else {
        None
    }
}

// runs[i]: how many records from i on repeat consecutive input records.
fn unchanged_runs(flat: &Flat, records: &[WembicToken], compare: Compare) -> Vec<u32> {
    let mut runs = vec![0u32; records.len()];
    let mut next: Option<usize> = None;
    for i in (0..records.len()).rev() {
        let here = repeated_input(flat, records, i, compare);
        runs[i] = match (here, next) {
            (Some(at), Some(after)) if after == at + 1 => runs[i + 1] + 1,
            (Some(_), _) => 1,
            (None, _) => 0,
        };
        next = here;
    }
    runs
}

// For each output group record, whether one of its direct children is an
// invisible group from the input; and whether the top level holds one.
fn holds_fragment(flat: &Flat, records: &[WembicToken]) -> (Vec<bool>, bool) {
    let mut holds = vec![false; records.len()];
    let mut top = false;
    let mut open: Vec<usize> = Vec::new();
    for (i, r) in records.iter().enumerate() {
        match r.kind {
            WEMBIC_GROUP => {
                let from_input = r.source != NO_SOURCE
                    && flat.records.get(r.source as usize).map_or(false, |input| {
                        input.kind == WEMBIC_GROUP && input.aux == WEMBIC_NO_DELIMITER
                    });
                if r.aux == WEMBIC_NO_DELIMITER && from_input {
                    match open.last() {
                        Some(&parent) => holds[parent] = true,
                        None => top = true,
                    }
                }
                open.push(i);
            }
            WEMBIC_END => {
                open.pop();
            }
            _ => {}
        }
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

fn same_kind(tree: &TokenTree, kind: u8) -> bool {
    match tree {
        TokenTree::Ident(_) => kind == WEMBIC_IDENT,
        TokenTree::Literal(_) => kind == WEMBIC_LITERAL,
        _ => false,
    }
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

//! syn's side of the comparison: the same phases as bench/syn-compare/ours.cpp
//! on the same item files, with proc-macro2's own lexer (outside a proc
//! macro it never reaches the compiler).
//!
//!   syn-compare filter IN OUT    keep the items syn parses as `ItemFn`
//!   syn-compare time FILE ITERS  one line of JSON, median ns per phase
//!   syn-compare file FILE        a whole source file lexed, parsed with
//!                                `parse_file` and printed back to stdout

use proc_macro2::TokenStream;
use quote::ToTokens;
use std::str::FromStr;
use std::time::Instant;

const SEPARATOR: &str = "\n//~~~~ item ~~~~\n";

fn read_items(path: &str) -> Vec<String> {
    let text = std::fs::read_to_string(path).unwrap_or_else(|e| panic!("{}: {}", path, e));
    let text = text.strip_suffix('\n').unwrap_or(&text).to_string();
    text.split(SEPARATOR).map(str::to_string).collect()
}

fn parses(item: &str) -> bool {
    match TokenStream::from_str(item) {
        Ok(ts) => syn::parse2::<syn::ItemFn>(ts).is_ok(),
        Err(_) => false,
    }
}

fn count_tokens(ts: TokenStream) -> usize {
    ts.into_iter()
        .map(|t| match t {
            proc_macro2::TokenTree::Group(g) => 2 + count_tokens(g.stream()),
            _ => 1,
        })
        .sum()
}

fn median(mut v: Vec<u128>) -> u128 {
    v.sort_unstable();
    v[v.len() / 2]
}

fn filter(input: &str, output: &str) {
    let items = read_items(input);
    let kept: Vec<&String> = items.iter().filter(|i| parses(i)).collect();
    let mut text = kept
        .iter()
        .map(|s| s.as_str())
        .collect::<Vec<_>>()
        .join(SEPARATOR);
    text.push('\n');
    std::fs::write(output, text).unwrap_or_else(|e| panic!("{}: {}", output, e));
    println!(
        "{{\"items\": {}, \"rejected\": {}}}",
        kept.len(),
        items.len() - kept.len()
    );
}

fn time(path: &str, iters: usize) {
    let items = read_items(path);
    let bytes: usize = items.iter().map(|i| i.len()).sum();
    let (mut lex_ns, mut parse_ns, mut print_ns) = (Vec::new(), Vec::new(), Vec::new());
    let mut tokens = 0;
    let mut failures = 0;
    let mut sink = 0usize;
    for it in 0..iters {
        let t0 = Instant::now();
        let streams: Vec<TokenStream> = items
            .iter()
            .map(|i| TokenStream::from_str(i).expect("lexes"))
            .collect();
        lex_ns.push(t0.elapsed().as_nanos());

        // parse2 takes its stream by value; the copies are made untimed.
        let copies = streams.clone();
        let t0 = Instant::now();
        let parsed: Vec<Option<syn::ItemFn>> = copies
            .into_iter()
            .map(|s| syn::parse2::<syn::ItemFn>(s).ok())
            .collect();
        parse_ns.push(t0.elapsed().as_nanos());

        let t0 = Instant::now();
        let printed: Vec<TokenStream> = parsed
            .iter()
            .flatten()
            .map(|f| f.to_token_stream())
            .collect();
        print_ns.push(t0.elapsed().as_nanos());
        sink += printed.len();

        if it == 0 {
            tokens = streams.iter().map(|s| count_tokens(s.clone())).sum();
            failures = parsed.iter().filter(|p| p.is_none()).count();
        }
    }
    std::hint::black_box(sink);
    println!(
        "{{\"items\": {}, \"bytes\": {}, \"tokens\": {}, \"parse_failures\": {}, \"lex_ns\": {}, \"parse_ns\": {}, \"print_ns\": {}}}",
        items.len(),
        bytes,
        tokens,
        failures,
        median(lex_ns),
        median(parse_ns),
        median(print_ns)
    );
}

fn file(path: &str) {
    let text = std::fs::read_to_string(path).unwrap_or_else(|e| panic!("{}: {}", path, e));
    let parsed = syn::parse_file(&text).unwrap_or_else(|e| panic!("{}: {}", path, e));
    let printed = parsed.to_token_stream().to_string();
    use std::io::Write;
    std::io::stdout()
        .write_all(printed.as_bytes())
        .expect("stdout");
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    match args.iter().map(String::as_str).collect::<Vec<_>>()[1..] {
        ["filter", input, output] => filter(input, output),
        ["time", path, iters] => time(path, iters.parse().expect("ITERS is a number")),
        ["file", path] => file(path),
        _ => {
            eprintln!("usage: syn-compare filter IN OUT | time FILE ITERS | file FILE");
            std::process::exit(2);
        }
    }
}

//! Code that only works if every token survives the trip through the C++
//! token model: each function runs under #[echo] (input tokens handed back)
//! and #[echo(fresh)] (every token rebuilt from its text and span handle).
#![allow(dead_code, unused_labels, unused_braces)]

use boundary::echo;

macro_rules! doc_of {
    (#[doc = $d:literal] $($rest:tt)*) => {
        $d
    };
}

macro_rules! echoed {
    (; $($item:item)*) => {
        $(#[echo] $item)*
    };
    ($attr:ident; $($item:item)*) => {
        $(#[echo($attr)] $item)*
    };
}

// A fragment captured by macro_rules reaches the macro as an invisible group;
// losing it would change the precedence: (1 + 2) * 2 vs 1 + 2 * 2. (Only the
// input group keeps that meaning: rustc reads a group a macro makes with
// invisible delimiters as transparent, so there is no fresh case.)
macro_rules! twice {
    ($name:ident, $e:expr) => {
        #[echo]
        fn $name() -> i32 {
            $e * 2
        }
    };
}
twice!(twice, 1 + 2);

#[echo]
fn literals() -> String {
    let ints = (
        0x1f_u8,
        0o17i16,
        0b1010_u32,
        1_000_000usize,
        255u8 as i64,
        -5i8,
    );
    let floats = (1e10f32, 2.5e-3_f64, 1.0, 3f64);
    let chars = ('a', '\'', '\n', '\u{1F600}', b'a', b'\x7f', '"');
    let strings = (
        "tab\tquote\"",
        r"raw \n",
        r#"with "hashes""#,
        b"bytes\x00",
        br"raw bytes",
        br##"#"##,
    );
    let c = c"c string";
    let rc = cr#"raw "c""#;
    format!(
        "{:?} {:?} {:?} {:?} {} {}",
        ints,
        floats,
        chars,
        strings,
        c.to_bytes().len(),
        rc.to_bytes().len()
    )
}

#[echo(fresh)]
fn literals_fresh() -> String {
    let ints = (
        0x1f_u8,
        0o17i16,
        0b1010_u32,
        1_000_000usize,
        255u8 as i64,
        -5i8,
    );
    let floats = (1e10f32, 2.5e-3_f64, 1.0, 3f64);
    let chars = ('a', '\'', '\n', '\u{1F600}', b'a', b'\x7f', '"');
    let strings = (
        "tab\tquote\"",
        r"raw \n",
        r#"with "hashes""#,
        b"bytes\x00",
        br"raw bytes",
        br##"#"##,
    );
    let c = c"c string";
    let rc = cr#"raw "c""#;
    format!(
        "{:?} {:?} {:?} {:?} {} {}",
        ints,
        floats,
        chars,
        strings,
        c.to_bytes().len(),
        rc.to_bytes().len()
    )
}

echoed! { ;
    fn r#match(r#if: i32) -> i32 { let r#struct = r#if + 1; r#struct }
    fn longest<'a, 'r#b: 'a>(x: &'a str, y: &'r#b str) -> &'a str { if x.len() >= y.len() { x } else { y } }
    fn operators() -> (i32, u64, bool, Vec<Vec<u8>>) {
        let mut x = 256;
        x >>= 2;
        x <<= 1;
        x -= 1;
        let n = "42".parse::<u64>().unwrap();
        let v: Vec<Vec<u8>> = vec![vec![1, 2], vec![]];
        let b = x != 0 && !(x < -1) || x == 3;
        (x, n, b, v)
    }
    fn labels() -> i32 {
        let mut n = 0;
        'outer: loop { 'inner: for i in 0..10 { if i == 3 { break 'outer; } n += i; } }
        let r = 'block: { if n > 0 { break 'block n * 10; } 0 };
        r
    }
    fn nested() -> i32 {
        let t = [[(1, {2}), (3, {{4}})]];
        let f = |(a, b): (i32, i32)| -> i32 { a * b };
        t[0][0].0 + t[0][1].1 + f((2, 5)) + { let [[(x, _), _]] = t; x }
    }
    fn docs() -> (&'static str, &'static str, &'static str) {
        //! inner doc
        let outer = doc_of!(/// outer "doc" with \ and quotes
            x);
        let block = doc_of!(/** block */ x);
        let inner = doc_of!(#[doc = "attr"] x);
        (outer, block, inner)
    }
}

echoed! { fresh;
    fn r#match_fresh(r#if: i32) -> i32 { let r#struct = r#if + 1; r#struct }
    fn longest_fresh<'a, 'r#b: 'a>(x: &'a str, y: &'r#b str) -> &'a str { if x.len() >= y.len() { x } else { y } }
    fn operators_fresh() -> (i32, u64, bool, Vec<Vec<u8>>) {
        let mut x = 256;
        x >>= 2;
        x <<= 1;
        x -= 1;
        let n = "42".parse::<u64>().unwrap();
        let v: Vec<Vec<u8>> = vec![vec![1, 2], vec![]];
        let b = x != 0 && !(x < -1) || x == 3;
        (x, n, b, v)
    }
    fn labels_fresh() -> i32 {
        let mut n = 0;
        'outer: loop { 'inner: for i in 0..10 { if i == 3 { break 'outer; } n += i; } }
        let r = 'block: { if n > 0 { break 'block n * 10; } 0 };
        r
    }
    fn nested_fresh() -> i32 {
        let t = [[(1, {2}), (3, {{4}})]];
        let f = |(a, b): (i32, i32)| -> i32 { a * b };
        t[0][0].0 + t[0][1].1 + f((2, 5)) + { let [[(x, _), _]] = t; x }
    }
    fn docs_fresh() -> (&'static str, &'static str, &'static str) {
        //! inner doc
        let outer = doc_of!(/// outer "doc" with \ and quotes
            x);
        let block = doc_of!(/** block */ x);
        let inner = doc_of!(#[doc = "attr"] x);
        (outer, block, inner)
    }
}

fn main() {
    let expected_literals = concat!(
        "(31, 15, 10, 1000000, 255, -5) (10000000000.0, 0.0025, 1.0, 3.0) ",
        "('a', '\\'', '\\n', '😀', 97, 127, '\"') ",
        "(\"tab\\tquote\\\"\", \"raw \\\\n\", \"with \\\"hashes\\\"\", [98, 121, 116, 101, 115, 0], ",
        "[114, 97, 119, 32, 98, 121, 116, 101, 115], [35]) 8 7"
    );
    assert_eq!(literals(), expected_literals);
    assert_eq!(literals_fresh(), expected_literals);
    assert_eq!(r#match(1), 2);
    assert_eq!(r#match_fresh(1), 2);
    assert_eq!(longest("ab", "c"), "ab");
    assert_eq!(longest_fresh("a", "bc"), "bc");
    let ops = (127, 42, true, vec![vec![1u8, 2], vec![]]);
    assert_eq!(operators(), ops);
    assert_eq!(operators_fresh(), ops);
    assert_eq!(labels(), 30);
    assert_eq!(labels_fresh(), 30);
    assert_eq!(nested(), 1 + 4 + 10 + 1);
    assert_eq!(nested_fresh(), 1 + 4 + 10 + 1);
    let docs_expected = (" outer \"doc\" with \\ and quotes", " block ", "attr");
    assert_eq!(docs(), docs_expected);
    assert_eq!(docs_fresh(), docs_expected);
    assert_eq!(twice(), 6);
    println!("echo ok");
}

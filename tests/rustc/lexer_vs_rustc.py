#!/usr/bin/env python3
"""The C++ lexer against rustc: for every case below, the tokens rustc hands
a proc macro (dumped by tests/fixtures/token_dump) must equal what
`wembic-expand --lex` prints for the same text, line:column included.

All cases go into one crate, one `dump!` invocation each, so rustc runs once.
Each case text starts at column 1 of its own line inside the invocation, so
columns agree as they are and lines differ by a known offset.

Lex errors too: each ERROR_CASES text is compiled alone by rustc, and its
first error (message and line:column) must be what wembic-expand reports.

With --corpus DIR, every .rs file under DIR is one more case: real code,
lexed whole by both.

usage: lexer_vs_rustc.py WEMBIC_EXPAND TOKEN_DUMP_LIB WORK_DIR [--corpus DIR]...
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys

CASES = [
    ("int_literals", "0 1 123 1_000 0x1f 0x1F 0xdead_BEEF 0o17 0b1010 0b1010_1010u8 00 0_0 1_ 007"),
    ("int_suffixes", "0x1f_u8 1u32 1i128 1usize 0usize 0u8 1f32 0b1__u16 0o7_i64 1_u8 0xffu8 1foo"),
    ("float_literals", "1.0 1. 1.5e10 1e10 1e10f32 1E+5 1e-3 1.0e-3 1.0f64 2.5E-3_f32 1_000.000_1 1e_5 0.0 0e0 00.5"),
    ("number_dots", "1..2 1...2 1..=2 1.foo() 1.0.foo 1.0.0 x.0.1 1._x 1.e3 t.0.0 1.0f32.max(2.0) 0x1.foo 1. .5"),
    ("chars", r"""'a' '\'' '"' '\\' '\n' '\r' '\t' '\0' '\x7f' '\x00' '\u{1F600}' '\u{10FFFF}' '\u{0}' '\u{1_F6_0_0}'"""),
    ("chars_non_ascii", "'é' '日' '😀' ' ' '/' '#' '}' '{' '(' ')' '[' ']' '\u00a0'"),
    ("byte_chars", r"""b'x' b'\'' b'\x00' b'\xff' b'\n' b'\\' b'"' b' ' b'\0'"""),
    ("strings", r'''"" "a" "\"" "\\" "a\nb" "\u{1F600}" "\x41" "tab	inside" "'" "\r\t\0" "}" "/* not a comment */"'''),
    ("string_multiline", '"first\nsecond\n  third" x "a\\\n    b" y "a\\\n\n   c"'),
    ("raw_strings", r'''r"x" r#"a"b"# r##"a"#b"## r"\n" r#""# r###"###"### r"" r#"\"# r"/* */"'''),
    ("raw_string_multiline", 'r#"line\n"inner"\nend"# after'),
    ("byte_strings", r'''b"" b"abc" b"\xff\x00" b"\"" br"x" br#"a"b"# br"\" b"\n\r\t\\\0"'''),
    ("c_strings", r'''c"" c"abc" c"\u{1F600}" c"\xff" c"é" cr"x" cr#"a"b"# c"\x7f" cr"\0"'''),
    ("suffixes", r'''"a"suffix 'a'x b'a'u8 1u32 1.0suffix r"x"sfx b"x"s c"x"s 1e3_f32 br"y"_z "é"é'''),
    ("doc_outer", '/// line doc\n/** block doc */\nfn f() {}\n///\n///no space\n/// trailing spaces   '),
    ("doc_inner", '//! inner line\n/*! inner block */\n//!\n/*!*/'),
    ("doc_escapes", '/// "quotes" and \'single\' and \\ backslash\n/// tab\there\n/// é and \u0301 and \u200b and \u00ad\n/// {braces} [brackets] #hash'),
    ("doc_block_multiline", '/**\n * multi\n * line\n */\nstruct S;\n/** nested /* inside */ doc */ x\n/*!\n\tinner\n*/'),
    ("plain_comments", '//// four slashes\n/***/ /**/ /*** three stars */ /* /* nested */ still */ x // plain\n/*/ odd */ y'),
    ("comment_spacing", '+//c\n+ +/*c*/+ a/b +/x */ -/**/- !/// doc\n='),
    ("lifetimes", "'a 'static '_ 'abc_1 &'a T 'a: loop {} <'a, 'b: 'a> 'é &'_ x 'r#a 'r#fn 'r#static"),
    ("lifetimes_vs_chars", r"""'a' 'a '\'' ['a'] ('a,) 'a'.x 'x 'y' &'b 'c' <'d>"""),
    ("raw_identifiers", "r#foo r#type r#fn r#match r#async r#é r#dyn r#try foo r r#r b c br cr"),
    ("operators", "a..=b x<-1 && >>= ::< -> => == != <= >= || ... .. ..= <<= += -= *= /= %= ^= &= |= <- <>"),
    ("punct_singles", "# ! $ ? ~ @ ^ % & * + , - . / : ; < = > |"),
    ("punct_runs", "a&&b a & &b x>>=1 Vec<Vec<u8>> f::<T>() x as*const u8 !!x --x #!~ $$ ?? ## #\"g\""),
    ("attributes", '#![attr]\n#[outer]\n#![doc = "x"]\n#[cfg(all(unix, not(test)))] #[path = "a.rs"]'),
    ("non_ascii_identifiers", "é café 日本 ñandú Σ _é µ xé éx Ωmega 變數 ident_ñ"),
    # rustc hands identifiers over in NFC (lifetimes and raw ones too), but
    # not literal suffixes
    ("nfc_identifiers", "e\u0301 x\u0301y \u1100\u1161 \u1100\u1161\u11a8 \u212b 'e\u0301 r#e\u0301 'r#e\u0301 "
                        "\"x\"e\u0301 a\u0323\u0302 a\u0302\u0323 \u1e0b\u0323 \u00c5\u0301 \uac00\u11a8"),
    ("multibyte_columns", '"日本語" x "😀😀" y \'é\' z /* 日本 */ w // 日本\nq "é" r é s\n\t"tab" t'),
    ("unicode_whitespace", "a\u2028b\u200ec\u200fd\x0be\x0cf\u0085g\u2029h"),
    ("groups", "{ ( [ ] ) }\nf(a, [b; 3], {c})\n{\n  (\n\n  )\n}\n(((())))[[]]{{}}"),
    ("keywords", "fn self Self super crate _ async await dyn union macro_rules ! try gen"),
    ("item", 'pub fn greeting(name: String) -> String {\n    format!("Hello, {}!", name)\n}'),
    ("expressions", "let x: &'static [u8; 3] = &[1, 2, 3];\nif a<b&&c>=d { x += 1 } else { y -= 1 }\nmatch v { Some(x) if x > 0 => x, _ => 0 }"),
    ("closures_and_paths", "|x| x + 1 || true ::std::ptr::NonNull::<u8>::dangling() <T as Trait>::f"),
    ("generics", "impl<'a, T: 'a + ?Sized> Foo<'a, T> for Bar where T: Fn(&'a u8) -> Box<dyn Fn()>"),
    ("macro_tokens", "$x:expr $($t:tt)* $crate::m!() #[doc = r\"x\"] ident!{} m![]"),
]

# Texts rustc rejects while it tokenizes. (An unclosed delimiter is left out:
# rustc reports it at the end of the file, wembic at the opener.)
ERROR_CASES = [
    'x "abc', 'x\n b"abc', 'c"x', 'r##"x"#', "r#~", "/* /* */", "/** x", "x /*! y", "'\\n", "x '  \n", "b'", "''",
    "'ab'", "'\t'", "b'é'", r'"\q"', r'"\x80"', r'"\x4"', r'"\xZ1"', r'"\x1Z"', r'"\u{D800}"', r'"a" "\u{110000}"',
    r'"\u{_1}"', r'"\u{1234567}"', r'"\u41"', r"'\u{12'", r'"\u{12 "', r'"\"', r'b"\u{41}"', r"b'\u{41}'",
    'b"é"', 'br"é"', r'c"a\0"', 'cr"a\0"', '"a\rb"', "/// a\rb", "0b102", "0o9", "0x", "0b", "1e", "1.0e+", "0x1.2",
    "r#self", "r#_", "'r#_", 'foo"x"', "'a#", "f(x]", "a\n )", "a ` b", "é \\", "x \x01", "x\n  \u00a0",
    '"x"_', "'a'_", 'r"x"_', "1e\u0301",
]

LINE_RE = re.compile(r"^(.*) @(\d+):(\d+)$")


def corpus_cases(root):
    cases = []
    for dirpath, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            if f.endswith(".rs"):
                path = os.path.join(dirpath, f)
                name = "corpus_" + re.sub(r"\W", "_", os.path.relpath(path, os.path.dirname(root.rstrip("/"))))
                with open(path, encoding="utf-8") as src:
                    cases.append((name, src.read().replace("\r\n", "\n").rstrip("\n")))
    return cases


def write_crate(path, cases):
    """Writes the crate and returns {case: line offset of its first line}."""
    lines = ["// Generated by lexer_vs_rustc.py", "#![allow(warnings)]"]
    offsets = {}
    for name, text in cases:
        lines.append("token_dump::dump! {%s" % name)
        offsets[name] = len(lines)  # the case's line 1 is the next line
        lines.extend(text.split("\n"))
        lines.append("}")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    return offsets


def rustc_dump(crate, token_dump_lib, out_dir):
    proc = subprocess.run(
        ["rustc", "--edition", "2021", "--crate-type", "lib", "--crate-name", "lexer_cases",
         "--emit=metadata", "--out-dir", out_dir, "--extern", "token_dump=" + token_dump_lib, crate],
        capture_output=True, text=True, encoding="utf-8")
    if proc.returncode != 0:
        sys.exit("rustc failed on the case crate:\n" + proc.stderr)
    dumps = {}
    current = None
    for line in proc.stdout.splitlines():
        if line.startswith("case "):
            current = line[5:]
            dumps[current] = []
        elif line.startswith("end "):
            current = None
        elif current is not None:
            dumps[current].append(line)
    return dumps


def shift_lines(lines, offset):
    out = []
    for line in lines:
        m = LINE_RE.match(line)
        if not m:
            out.append(line)
            continue
        out.append("%s @%d:%s" % (m.group(1), int(m.group(2)) - offset, m.group(3)))
    return out


def ours(wembic_expand, path):
    proc = subprocess.run([wembic_expand, "--lex", path], capture_output=True, text=True, encoding="utf-8")
    if proc.returncode != 0:
        return ["<wembic-expand exit %d: %s>" % (proc.returncode, proc.stderr.strip())]
    return proc.stdout.splitlines()


def rustc_first_error(path, out_dir):
    proc = subprocess.run(
        ["rustc", "--edition", "2021", "--crate-type", "lib", "--error-format=json", "--emit=metadata",
         "--out-dir", out_dir, path], capture_output=True, text=True, encoding="utf-8")
    for line in proc.stderr.splitlines():
        try:
            d = json.loads(line)
        except ValueError:
            continue
        if d.get("level") == "error":
            spans = [s for s in d["spans"] if s["is_primary"]] or d["spans"]
            where = "%d:%d" % (spans[0]["line_start"], spans[0]["column_start"]) if spans else "?"
            return "%s @%s" % (d["message"], where)
    return "<no error from rustc>"


def our_error(wembic_expand, path):
    proc = subprocess.run([wembic_expand, "--lex", path], capture_output=True, text=True, encoding="utf-8")
    lines = proc.stderr.splitlines()
    if proc.returncode != 1 or len(lines) < 2 or not lines[0].startswith("error: ") or ":" not in lines[1]:
        return "<exit %d: %s>" % (proc.returncode, proc.stderr.strip())
    return "%s @%s" % (lines[0][len("error: "):], lines[1].split(":", 1)[1])


def compare_errors(wembic_expand, work, pool):
    paths = []
    for i, text in enumerate(ERROR_CASES):
        path = os.path.join(work, "error%02d.rs" % i)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        paths.append(path)
    out_dir = os.path.join(work, "error-out")
    theirs = list(pool.map(lambda p: rustc_first_error(p, out_dir), paths))
    mine = list(pool.map(lambda p: our_error(wembic_expand, p), paths))
    failed = 0
    for text, e, g in zip(ERROR_CASES, theirs, mine):
        if e != g:
            failed += 1
            print("FAIL error case %r\n    rustc:  %s\n    wembic: %s" % (text, e, g))
    print("lex errors vs rustc: %d cases, %d differ" % (len(ERROR_CASES), failed))
    return failed


def main():
    args = sys.argv[1:]
    cases = list(CASES)
    while len(args) >= 5 and args[-2] == "--corpus":
        # A corpus that is named must be there, and hold code.
        corpus = corpus_cases(args[-1]) if os.path.isdir(args[-1]) else []
        if not corpus:
            sys.exit("lexer vs rustc: no .rs files under the corpus %s" % args[-1])
        cases += corpus
        args = args[:-2]
    if len(args) != 3:
        sys.exit(__doc__)
    wembic_expand, token_dump_lib, work = args
    os.makedirs(work, exist_ok=True)
    crate = os.path.join(work, "cases.rs")
    offsets = write_crate(crate, cases)
    theirs = rustc_dump(crate, token_dump_lib, work)

    paths = {}
    for name, text in cases:
        paths[name] = os.path.join(work, name + ".txt")
        with open(paths[name], "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        mine = dict(zip(paths, pool.map(lambda n: ours(wembic_expand, paths[n]), paths)))
        errors_failed = compare_errors(wembic_expand, work, pool)

    failed = 0
    tokens = 0
    for name, _ in cases:
        expected = shift_lines(theirs.get(name, ["<no dump from rustc>"]), offsets[name])
        got = mine[name]
        tokens += len(expected)
        if expected == got:
            continue
        failed += 1
        print("FAIL %s" % name)
        for i in range(max(len(expected), len(got))):
            e = expected[i] if i < len(expected) else "<none>"
            g = got[i] if i < len(got) else "<none>"
            if e != g:
                print("  first difference at token %d:\n    rustc:  %s\n    wembic: %s" % (i + 1, e, g))
                break
    print("lexer vs rustc: %d cases, %d tokens, %d differ" % (len(cases), tokens, failed))
    return 1 if failed or errors_failed else 0


if __name__ == "__main__":
    sys.exit(main())

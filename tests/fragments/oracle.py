"""The fragment oracle: real code passed through macro_rules! fragments, with
and without the attribute, through rustc.

Each case (from the fragment-cases tool, or the signature table below) is a
handler written inside `macro_rules! wembic_case { ($x:KIND) => { ... } }`
and called with the sub-tree that `$x` replaced. All cases go into one crate,
each in its own `mod`, which rustc expands twice with -Zunpretty=expanded:
once as written, once with `#[invocation_handler]` removed. A case counts
when rustc accepts it without the attribute (no error but name resolution's,
which needs the rest of the crate the code came from); it agrees when the
attribute adds no error and the handler comes back as rustc expands it
without the attribute, parenthesisation included, once `invoke` and the init
flag are set aside.

  oracle.py --lib LIB --cases CASES.jsonl [--known FILE] [--findings FILE]

Exits non-zero when a case disagrees outside the known failures, and when
rustc accepts fewer than MIN_ACCEPTED of the cases without the attribute: a
case rustc rejects checks nothing, so a run where most are rejected (a
broken crate preamble, a changed flag, no cases at all) would pass having
compared little or nothing.
"""

import argparse
import collections
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "rustc"))
from common import diagnostics, primary_spans  # noqa: E402

# Errors that come from name resolution and later passes: the corpus code
# refers to its own crate, and `invoke` to the SDK's `memory` module.
RESOLUTION_CODES = {
    "E0403", "E0405", "E0407", "E0411", "E0412", "E0415", "E0416", "E0422", "E0423", "E0424",
    "E0425", "E0426", "E0428", "E0429", "E0430", "E0431", "E0432", "E0433", "E0434", "E0435",
    "E0437", "E0438", "E0451", "E0531", "E0532", "E0574", "E0576", "E0603", "E0659", "E0404",
    "E0408", "E0409", "E0401", "E0201", "E0124", "E0255", "E0252", "E0254", "E0530", "E0573",
    "E0577", "E0433", "E0599", "E0449",
}

HANDLER = "#[invocation_handler] fn handler() -> String "

# Where a host-level fragment goes: the handler's signature around the body.
SIGNATURE = {
    "handler-name": "#[invocation_handler] fn $x() -> String {body}",
    "handler-attr": "#[invocation_handler] #[$x] fn handler() -> String {body}",
    "handler-vis": "#[invocation_handler] $x fn handler() -> String {body}",
    "handler-param": "#[invocation_handler] fn handler($x: String) -> String {body}",
}

# Signature positions no corpus fragment fits: (kind, position, fragment,
# handler with `$x`). Types are the spellings the macro accepts.
TYPES = ["String", "std::string::String", "::std::string::String", "alloc::string::String",
         "Vec<u8>", "std::vec::Vec<u8>", "::std::vec::Vec<u8>"]
SIGNATURE_TABLE = (
    [("ty", "argument-type", t, "#[invocation_handler] fn handler(input: $x) -> String { String::new() }")
     for t in TYPES]
    + [("path", "argument-type", t, "#[invocation_handler] fn handler(input: $x) -> String { String::new() }")
       for t in TYPES if "<" not in t]
    + [("ty", "return-type", t, "#[invocation_handler] fn handler() -> $x { Default::default() }") for t in TYPES]
    + [("path", "return-type", t, "#[invocation_handler] fn handler() -> $x { Default::default() }")
       for t in TYPES if "<" not in t]
    + [("ty", "argument-element-type", "u8", "#[invocation_handler] fn handler(v: Vec<$x>) -> Vec<$x> { v }")]
    + [("vis", "handler-vis-empty", "", "#[invocation_handler] $x fn handler() -> String { String::new() }")]
    + [(kind, "attribute-argument", "init", "#[invocation_handler(init_fn = $x)] fn handler() -> String { String::new() }")
       for kind in ("ident", "path", "expr", "tt")]
    + [("ident", "attribute-key", "init_fn", "#[invocation_handler($x = init)] fn handler() -> String { String::new() }"),
       ("tt", "attribute-key", "init_fn", "#[invocation_handler($x = init)] fn handler() -> String { String::new() }"),
       ("meta", "attribute-arguments", "init_fn = init",
        "#[invocation_handler($x)] fn handler() -> String { String::new() }"),
       ("meta", "attribute", "invocation_handler", "#[$x] fn handler() -> String { String::new() }"),
       ("meta", "attribute", "invocation_handler(init_fn = init)", "#[$x] fn handler() -> String { String::new() }"),
       ("path", "attribute", "invocation_handler", "#[$x] fn handler() -> String { String::new() }"),
       ("path", "attribute", "wembic_sdk_macro::invocation_handler", "#[$x] fn handler() -> String { String::new() }"),
       ("block", "handler-body", "{ String::new() }", "#[invocation_handler] fn handler() -> String $x"),
       ("ty", "return-type-and-body", "String", "#[invocation_handler] fn handler(s: $x) -> $x { s }")]
    + [(kind, pos, frag, HANDLER + body) for kind, pos, frag, body in [
        # Forms the corpus seldom writes.
        ("literal", "const-generic-arg", "3", "{ g::<$x>(); String::new() }"),
        ("expr", "const-generic-arg", "3", "{ g::<u8, $x>(); String::new() }"),
        ("block", "const-generic-arg", "{ 3 }", "{ g::<$x>(); String::new() }"),
        ("block", "inline-const", "{ 3 }", "{ let _ = const $x; String::new() }"),
        ("block", "async-block", "{ 3 }", "{ let _ = async $x; String::new() }"),
        ("block", "async-move-block", "{ 3 }", "{ let _ = async move $x; String::new() }"),
        ("literal", "extern-abi", '"C"', "{ extern $x fn f() {} String::new() }"),
        ("literal", "extern-block-abi", '"C"', "{ extern $x {} String::new() }"),
        ("literal", "half-open-range-pattern", "3", "{ match 5 { ..$x => {} _ => {} } String::new() }"),
        ("literal", "half-open-range-pattern", "3", "{ match 5 { ..=$x => {} _ => {} } String::new() }"),
        ("literal", "half-open-range-pattern", "3", "{ match 5 { $x.. => {} _ => {} } String::new() }"),
        ("path", "half-open-range-pattern", "i32::MAX", "{ match 5 { .. $x => {} _ => {} } String::new() }"),
        ("literal", "negative-range-pattern", "3", "{ match 5 { -$x..=-1 => {} _ => {} } String::new() }"),
        ("item", "impl-item", "pub fn f() {}", "{ struct S; impl S { $x } String::new() }"),
        ("item", "trait-item", "fn f() {}", "{ trait T { $x } String::new() }"),
        ("vis", "nested-item-vis-added", "pub", "{ $x struct S; String::new() }"),
        ("vis", "nested-item-vis-added", "pub(crate)", "{ $x fn f() {} String::new() }"),
        ("vis", "struct-field-vis", "pub", "{ struct S { $x a: u8 } String::new() }"),
        ("vis", "struct-field-vis", "", "{ struct S($x u8); String::new() }"),
        ("path", "macro-path", "std::println", "{ $x!(); String::new() }"),
        ("path", "statement-attr-path", "allow", "{ #[$x(unused)] let a = 1; String::new() }"),
        ("path", "nested-item-attr-path", "cfg", '{ #[$x(feature = "full")] fn f() {} String::new() }'),
        ("lifetime", "reference-type", "'static", '{ let tag: &$x str = "!"; String::new() }'),
        ("lifetime", "generic-param", "'a", "{ fn bang<$x>() {} String::new() }"),
        ("lifetime", "loop-label", "'a", "{ $x: loop { break $x; } String::new() }"),
        ("lifetime", "bound", "'static", "{ fn f<T: $x>() {} String::new() }"),
        ("ty", "reference-type", "dyn std::error::Error + 'static", "{ let r: Option<&$x> = None; String::new() }"),
        ("ty", "impl-trait-bound", "u8", "{ fn f() -> impl Iterator<Item = $x> { None.into_iter() } String::new() }"),
        # Fragments whose grouping decides the meaning.
        ("expr", "binary-left", "1 + 2", "{ let _rows: Vec<Vec<u8>> = Vec::new(); let n = $x * 2; String::new() }"),
        ("expr", "binary-left", "[1u8].iter().collect::<Vec<&u8>>().len() + 1", "{ let n = $x * 2; String::new() }"),
        ("expr", "unary-minus", "**&&5 + 1", "{ let n = -$x; String::new() }"),
        ("expr", "method-receiver", "a = 1", "{ let n = $x.clone(); String::new() }"),
        ("expr", "cast-operand", "a as u8", "{ let n = $x as u16; String::new() }"),
        ("literal", "method-receiver", "-1", "{ let n = $x.abs(); String::new() }"),
        ("stmt", "expression-statement", "a + 1", "{ $x; String::new() }"),
        ("stmt", "let-statement", "let a = 1", "{ $x; String::new() }"),
        ("stmt", "item-statement", "struct S;", "{ $x String::new() }"),
        ("pat", "let", "(a, b) | (b, a)", "{ let ($x) = (1, 2); String::new() }"),
        ("pat_param", "closure-param", "(a, b)", "{ let f = |$x| a + b; String::new() }"),
        ("pat_param", "fn-param", "(a, b)", "{ fn f($x: (u8, u8)) {} String::new() }"),
        ("pat", "match-arm", "Some(1) | None", "{ match x { $x => {} _ => {} } String::new() }"),
        ("tt", "operator", "+", "{ let n = 1 $x 2; String::new() }"),
        # A fragment is one operand whatever it holds: a struct literal in a
        # condition, a block-like expression at the start of a statement.
        ("expr", "if-condition-struct-literal", "S { a: 1 } == s", "{ if $x {} String::new() }"),
        ("expr", "while-condition-struct-literal", "S { a: 1 } == s", "{ while $x {} String::new() }"),
        ("expr", "match-scrutinee-struct-literal", "S { a: 1 }", "{ match $x { _ => {} } String::new() }"),
        ("expr", "for-iterator-struct-literal", "S { a: 1 }", "{ for _ in $x {} String::new() }"),
        ("expr", "statement-start-block-like", "match a { _ => 1 }", "{ $x - 1; String::new() }"),
        ("expr", "statement-start-block-like", "if c { 1 } else { 2 }", "{ $x * 2; String::new() }"),
        ("expr", "statement-start-block-like", "loop {}", "{ $x.f(); String::new() }"),
        ("expr", "statement-start-block-like", "unsafe { a }", "{ $x[0]; String::new() }"),
        ("expr", "statement-start-block-like", "match a { _ => f }", "{ $x(1); String::new() }"),
        ("expr", "let-else-init", "a.b()", "{ let Some(c) = $x else { return String::new() }; c }"),
        ("expr", "closure-body", "a + 1", "{ let f = || $x; let g = move |a: u8| -> u8 { $x }; String::new() }"),
        ("expr", "range-both", "1 + 1", "{ let r = $x..$x; let s = $x..=$x; let t = ..$x; String::new() }"),
        ("expr", "raw-reference", "a.b", "{ let p = &raw const $x; let q = &raw mut $x; String::new() }"),
        ("expr", "repeat-length", "N + 1", "{ let a = [0u8; $x]; String::new() }"),
        ("expr", "assignment-chain", "b = 2", "{ a = $x; a += $x; String::new() }"),
        ("expr", "array-type-length", "N * 2", "{ let a: [u8; $x] = todo(); String::new() }"),
        ("expr", "inner-attribute-position", "1", "{ #![allow(unused)] $x; String::new() }"),
        ("ty", "impl-trait", "impl Fn() -> u8 + Send", "{ fn f(x: $x) {} String::new() }"),
        ("ty", "boxed-dyn", "dyn Fn() -> u8 + Send", "{ let b: Box<$x> = todo(); String::new() }"),
        ("ty", "pointer-to-dyn", "dyn std::any::Any + Send", "{ let p: *const $x = todo(); String::new() }"),
        ("ty", "fn-pointer-return", "Option<u8>", "{ let f: fn($x) -> $x = todo(); String::new() }"),
        ("ty", "qualified-self", "Vec<u8>", "{ let n = <$x as Default>::default(); let m = <$x>::new(); String::new() }"),
        ("ty", "turbofish-arg", "Vec<Vec<u8>>", "{ let v = f::<$x>(); String::new() }"),
        ("ty", "cast-type-before-less", "u8", "{ let b = a as $x < c; String::new() }"),
        ("ty", "impl-header", "Vec<u8>", "{ struct S; impl From<$x> for S { fn from(_: $x) -> S { S } } String::new() }"),
        ("ty", "generic-default", "u8", "{ struct S<T = $x>(T); String::new() }"),
        ("ty", "const-param-type", "usize", "{ struct S<const N: $x>; String::new() }"),
        ("ty", "where-bounded", "Vec<u8>", "{ fn f<T>() where $x: Clone {} String::new() }"),
        ("path", "trait-bound", "std::fmt::Debug", "{ fn f<T: $x + Clone>() {} fn g(x: &dyn $x) {} String::new() }"),
        ("path", "tuple-struct-pattern-path", "Some", "{ let $x(a) = b; String::new() }"),
        ("path", "impl-trait-path", "Default", "{ struct S; impl $x for S { fn default() -> S { S } } String::new() }"),
        ("path", "use-path", "std::fmt", "{ use $x; String::new() }"),
        ("pat", "binding-at", "1..=5", "{ match n { a @ $x => {} _ => {} } String::new() }"),
        ("pat_param", "closure-param", "&(a, b)", "{ let f = |$x, c: u8| a; String::new() }"),
        ("pat_param", "or-pattern-case", "Some(1)", "{ match n { $x | None => {} _ => {} } String::new() }"),
        ("pat", "reference-pattern", "(a, b)", "{ let &$x = r; let &mut $x = r; String::new() }"),
        ("pat", "slice-pattern", "a", "{ let [$x, .., b] = s; String::new() }"),
        ("pat", "if-let", "Some(a) | None", "{ if let $x = b {} while let $x = b {} String::new() }"),
        ("literal", "range-pattern-end", "b'z'", "{ match c { b'a'..=$x => {} _ => {} } String::new() }"),
        ("literal", "attribute-value", '"text"', "{ #[doc = $x] fn f() {} String::new() }"),
        ("literal", "tuple-index-literal", "1", "{ let n = t.0 + $x; String::new() }"),
        ("item", "nested-item", "use std::fmt;", "{ $x String::new() }"),
        ("item", "nested-item", "extern crate alloc;", "{ $x String::new() }"),
        ("item", "nested-item", "mod m { pub fn f() {} }", "{ $x String::new() }"),
        ("item", "nested-item", '#[cfg(unix)] extern "C" { fn abs(a: i32) -> i32; }', "{ $x String::new() }"),
        ("item", "nested-item", "const _: () = ();", "{ $x String::new() }"),
        ("item", "nested-item", "union U { a: u8 }", "{ $x String::new() }"),
        ("item", "trait-item", "const C: u8;", "{ trait T { $x } String::new() }"),
        ("item", "impl-item", "type X = u8;", "{ struct S; impl S { $x } String::new() }"),
        ("item", "extern-block-item", "fn abs(a: i32) -> i32;", '{ extern "C" { $x } String::new() }'),
        ("stmt", "item-statement", "fn f() {}", "{ $x String::new() }"),
        ("stmt", "macro-statement", "println!()", "{ $x; String::new() }"),
        ("stmt", "tail-expression", "String::new()", "{ $x }"),
        ("stmt", "empty-statement", "let _ = 1", "{ $x;; String::new() }"),
        ("vis", "nested-item-vis-added", "pub(in super)", "{ $x fn f() {} String::new() }"),
        ("vis", "nested-item-vis-added", "pub(crate)", "{ $x use std::fmt; $x const C: u8 = 1; $x static S: u8 = 1; String::new() }"),
        ("vis", "nested-item-vis-added", "pub", "{ $x mod m {} $x trait T {} $x type X = u8; $x enum E {} String::new() }"),
        ("vis", "impl-item-vis-added", "pub", "{ struct S; impl S { $x fn f() {} $x const C: u8 = 1; } String::new() }"),
        ("vis", "tuple-field-vis", "pub(crate)", "{ struct S($x u8, $x u16); String::new() }"),
        ("meta", "inner-attribute", "allow(unused)", "{ #![$x] String::new() }"),
        ("meta", "param-attr", "allow(unused)", "{ fn f(#[$x] a: u8) {} let c = |#[$x] a: u8| a; String::new() }"),
        ("meta", "arm-attr", "allow(unused)", "{ match a { #[$x] _ => {} } String::new() }"),
        ("meta", "field-attr", 'doc = "x"', "{ struct S { #[$x] a: u8 } let s = S { #[$x] a: 1 }; String::new() }"),
        ("meta", "generic-param-attr", "allow(unused)", "{ fn f<#[$x] T>() {} String::new() }"),
        ("block", "closure-body", "{ 1 }", "{ let f = || $x; let g = move || $x; String::new() }"),
        ("block", "loop-body", "{ break; }", "{ loop $x while a $x for _ in b $x String::new() }"),
        ("block", "if-branches", "{ 1 }", "{ let a = if c $x else $x; String::new() }"),
        ("block", "nested-fn-body", "{}", "{ fn f() $x fn g<T>() where T: Clone, $x String::new() }"),
        ("block", "statement-block", "{ 1 }", "{ $x - 1; String::new() }"),
        ("lifetime", "bound", "'a", "{ fn f<'a, T: $x>(x: &$x T) where T: $x {} String::new() }"),
        ("lifetime", "generic-arg", "'static", "{ let c: Cow<$x, str> = todo(); String::new() }"),
        ("lifetime", "labelled-block", "'l", "{ let a = $x: { break $x 1 }; String::new() }"),
        ("lifetime", "dyn-bound", "'static", "{ let b: Box<dyn Fn() + $x> = todo(); String::new() }"),
        ("ident", "raw-identifier", "r#match", "{ let $x = 1; String::new() }"),
        ("ident", "label-free-names", "a", "{ let $x = 1; let b = $x + $x; String::new() }"),
        ("tt", "lifetime-token", "'a", "{ fn f<$x>() {} String::new() }"),
        ("tt", "group", "(1 + 2)", "{ let n = $x * 2; String::new() }"),
    ]]
)


def handler_of(case):
    """The handler text with `$x`, for one case."""
    pos = case["pos"]
    if "handler" in case:
        return case["handler"]
    if pos in SIGNATURE:
        return SIGNATURE[pos].replace("{body}", case["body"])
    return HANDLER + case["body"]


def cases_from(path):
    cases = [json.loads(line) for line in Path(path).read_text().splitlines() if line.strip()]
    extra = []
    # Each corpus body as a whole handler item (`#[invocation_handler] $x`).
    for c in cases:
        if c["pos"] == "handler-name":
            extra.append({"kind": "item", "pos": "handler-item", "at": c["at"],
                          "frag": f"fn {c['frag']}() -> String {c['body']}",
                          "handler": "#[invocation_handler] $x"})
    for kind, pos, frag, handler in SIGNATURE_TABLE:
        extra.append({"kind": kind, "pos": pos, "frag": frag, "handler": handler, "at": "table"})
    # Every third case once more, the fragment forwarded through a second
    # macro_rules! first (a fragment of a fragment).
    forwarded = [dict(c, pos=c["pos"] + "+forwarded", forwarded=True) for c in (cases + extra)[::3]]
    return cases + extra + forwarded


MACRO_CALL = re.compile(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*!\s*[\(\[\{]")


def crate_text(cases, with_attribute):
    """One crate, a mod per case; returns the text and each case's lines.

    The crate is `no_core`: rustc resolves names before it prints the
    expansion, and each name the corpus code leaves unresolved costs a
    search of every crate in scope for a suggestion, std's most of all. The
    standard macros the bodies call become stand-ins that take any tokens
    (their arguments are tokens to the macro under test too), but for
    `compile_error!`, which stays the compiler's own: the macro under test
    reports through it."""
    lines = ["#![feature(no_core, rustc_attrs)]", "#![no_core]", "#![allow(warnings)]",
             "#[rustc_builtin_macro] macro_rules! compile_error { ($msg:expr $(,)?) => {{}}; }"]
    names = set()
    for c in cases:
        names.update(MACRO_CALL.findall(handler_of(c) + " " + c["frag"]))
        if "$x!" in handler_of(c):  # the fragment is the macro's path
            names.add(c["frag"].split("::")[-1].strip())
    names.discard("macro_rules")
    names.discard("wembic_case")
    names.discard("wembic_forward")
    names.discard("compile_error")
    for name in sorted(names):
        lines.append(f"macro_rules! {name} {{ ($($t:tt)*) => {{ () }}; }}")
    ranges = []
    for i, c in enumerate(cases):
        handler = handler_of(c)
        if not with_attribute:
            handler = re.sub(r"#\[invocation_handler(\([^\]]*\))?\]\s*", "", handler, count=1)
            if c["pos"] == "attribute":  # `$x` is the attribute itself
                handler = handler.replace("#[$x]", "", 1)
        first = len(lines) + 1
        lines.append(f"mod case_{i} {{")
        lines.append("use wembic_sdk_macro::invocation_handler;")
        # An empty visibility matches only before a token that may follow it.
        close = " ," if c["kind"] == "vis" else ""
        lines.append(f"macro_rules! wembic_case {{ ($x:{c['kind']}{close}) => {{")
        lines.extend(handler.split("\n"))
        lines.append("}; }")
        call = "wembic_case"
        if c.get("forwarded"):
            call = "wembic_forward"
            lines.append(f"macro_rules! wembic_forward {{ ($y:{c['kind']}{close}) => {{ wembic_case!($y{close}); }}; }}")
        lines.append(call + "!(")
        lines.extend(c["frag"].split("\n"))
        lines.append(close + ");")
        lines.append("}")
        ranges.append((first, len(lines)))
    return "\n".join(lines) + "\n", ranges


def run_rustc(rustc, lib, text, path):
    path.write_text(text)
    out = subprocess.run([*rustc, "--crate-type", "lib", "-Zunpretty=expanded",
                          "--error-format=json", "--extern", f"wembic_sdk_macro={lib}", str(path)],
                         capture_output=True, text=True)
    return out.stdout, diagnostics(out.stderr)[0]


# The share of the cases rustc must accept without the attribute.
MIN_ACCEPTED = 0.90

# Cases per rustc run: rustc's suggestions for unresolved names walk the
# whole crate, so a run costs the square of its size.
CHUNK = 60


def expand_clean(rustc, lib, path, cases, chosen, with_attribute):
    """expand_chunk over chunks of the chosen cases, in parallel."""
    chunks = [chosen[i:i + CHUNK] for i in range(0, len(chosen), CHUNK)]
    clean, errors, expansions = [], {}, {}
    with ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        runs = [pool.submit(expand_chunk, rustc, lib, path.with_name(f"{path.stem}_{n}.rs"), cases, chunk,
                            with_attribute) for n, chunk in enumerate(chunks)]
        for run in runs:
            c, e, x = run.result()
            clean += c
            errors.update(e)
            expansions.update(x)
    return clean, errors, expansions


def expand_chunk(rustc, lib, path, cases, chosen, with_attribute):
    """Expands the chosen cases; rustc prints nothing when an expansion
    failed, so cases with errors are set aside and the rest expanded again.
    Returns (clean case indices, errors by case index, expansion by index)."""
    errors = {}
    for _ in range(10):
        text, ranges = crate_text([cases[i] for i in chosen], with_attribute)
        stdout, diags = run_rustc(rustc, lib, text, path)
        found = case_errors(diags, ranges)
        if not found:
            mods = expanded_handlers(stdout)
            return chosen, errors, {i: mods[j] for j, i in enumerate(chosen) if j in mods}
        for j, messages in found.items():
            errors[chosen[j]] = messages
        chosen = [i for j, i in enumerate(chosen) if j not in found]
    raise SystemExit(f"fragment oracle: rustc keeps failing on {path}")


def case_errors(diags, ranges):
    """Errors per case index (message), resolution errors left out."""
    starts = [r[0] for r in ranges]
    found = collections.defaultdict(list)
    for d in diags:
        if d.get("level") != "error":
            continue
        code = (d.get("code") or {}).get("code")
        if code in RESOLUTION_CODES:
            continue
        spans = primary_spans(d)
        if not spans:
            continue
        line = spans[0]["line_start"]
        # Binary search the case whose lines hold this one.
        lo, hi = 0, len(starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if starts[mid] <= line:
                lo = mid
            else:
                hi = mid - 1
        if ranges and ranges[lo][0] <= line <= ranges[lo][1]:
            found[lo].append(d["message"])
    return found


MOD_START = re.compile(r"^mod case_(\d+) \{$")


def expanded_handlers(stdout):
    """Case index -> its expansion, without the macro definition, the `use`,
    `invoke` and the init flag."""
    mods = {}
    current = None
    for line in stdout.splitlines():
        m = MOD_START.match(line)
        if m:
            current = int(m.group(1))
            mods[current] = []
        elif line.startswith("mod ") or (line and not line.startswith(" ") and line != "}"):
            current = None
        elif current is not None:
            mods[current].append(line)
    return {i: strip_generated(body) for i, body in mods.items()}


# rustc prints a doc comment it lexed itself as `///`, and one that comes
# back from a proc macro as `#[doc = "..."]`; the two mean the same.
DOC = re.compile(r'#\[doc\s*=\s*"(?:[^"\\]|\\.)*"\]|^\s*//[/!][^\n]*$|/\*[*!].*?\*/', re.M | re.S)


def strip_generated(lines):
    text = DOC.sub("", "\n".join(strip_items(lines)))
    return "\n".join(line for line in text.splitlines() if line.strip())


def strip_items(lines):
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        indent = len(line) - len(line.lstrip())
        if stripped.startswith(("macro_rules! wembic_case", "macro_rules! wembic_forward")) or stripped == "#[no_mangle]":
            # Up to the closing brace at this indentation, unless the item
            # stands on this one line.
            i += 1
            if stripped.startswith("macro_rules!") and not deeper(lines, i, indent):
                continue
            while i < len(lines) and not (lines[i].startswith(" " * indent + "}") and
                                          len(lines[i]) - len(lines[i].lstrip()) == indent):
                i += 1
            i += 1
            continue
        if stripped.startswith("static mut __WEMBIC_SDK_IS_INITED_"):
            while i < len(lines) and not lines[i].rstrip().endswith(";"):
                i += 1
            i += 1
            continue
        if stripped == "use wembic_sdk_macro::invocation_handler;":
            i += 1
            continue
        out.append(line)
        i += 1
    return out


def deeper(lines, i, indent):
    return i < len(lines) and len(lines[i]) - len(lines[i].lstrip()) > indent


def known_key(kind, pos):
    """A known failure covers its position reached through a forwarding macro too."""
    return kind, pos.split("+")[0]


def load_known(path):
    """(kind, position) -> why, from lines `kind position  # why`."""
    known = {}
    if not path or not Path(path).exists():
        return known
    for line in Path(path).read_text().splitlines():
        body, _, why = line.partition("#")
        parts = body.split()
        if len(parts) == 2:
            known[(parts[0], parts[1])] = why.strip()
    return known


def excerpt(case, width=160):
    """The handler around `$x`, on one line."""
    text = " ".join(handler_of(case).split())
    at = text.find("$x")
    if len(text) <= width:
        return text
    start = max(0, at - width // 2)
    return ("..." if start else "") + text[start:start + width] + "..."


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", required=True)
    ap.add_argument("--cases", required=True)
    ap.add_argument("--work", default="build/fragment-oracle")
    ap.add_argument("--rustc", default="rustc +nightly")
    ap.add_argument("--edition", default="2021", help="of the crates the cases go into")
    ap.add_argument("--known")
    ap.add_argument("--findings")
    args = ap.parse_args()
    rustc = args.rustc.split() + ["--edition", args.edition]
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    cases = cases_from(args.cases)

    # Without the attribute: which cases rustc accepts, and their expansion.
    accepted, rejected, plain = expand_clean(rustc, args.lib, work / "plain.rs", cases, list(range(len(cases))), False)
    # With the attribute, the accepted cases only.
    agreeing, errors, expanded = expand_clean(rustc, args.lib, work / "with.rs", cases, accepted, True)

    known = load_known(args.known)
    failures = []
    for i in accepted:
        c = cases[i]
        if i in errors:
            failures.append((c, "reported: " + " / ".join(errors[i])))
        elif i not in expanded or i not in plain:
            failures.append((c, "no expansion"))
        elif expanded[i] != plain[i]:
            failures.append((c, "other expansion:\n" + diff(plain[i], expanded[i])))

    by_bucket = collections.Counter((c["kind"], c["pos"]) for c, _ in failures)
    unexplained = [(c, why) for c, why in failures if known_key(c["kind"], c["pos"]) not in known]
    agreed = len(accepted) - len(failures)
    assert agreed == len(agreeing) - sum(1 for c, why in failures if not why.startswith("reported"))
    kinds = collections.Counter(c["kind"] for c in cases)
    positions = len({(c["kind"], c["pos"]) for c in cases})
    print(f"fragment oracle: {len(cases)} cases ({positions} kind/position pairs; "
          + ", ".join(f"{k} {n}" for k, n in sorted(kinds.items())) + ")")
    print(f"fragment oracle: rustc accepts {len(accepted)} without the attribute; "
          f"{agreed} agree with the attribute ({100.0 * agreed / max(1, len(accepted)):.2f}%), "
          f"{len(failures)} disagree, {len(failures) - len(unexplained)} of them known")
    for (kind, pos), n in sorted(by_bucket.items()):
        mark = "known" if known_key(kind, pos) in known else "NEW"
        print(f"  {mark:5} {kind:9} {pos:32} {n}")
    for c, why in unexplained[:40]:
        print(f"FAIL fragment oracle: ${c['kind']} at {c['pos']} = {c['frag'][:100]!r} ({c['at']}): "
              f"{why.splitlines()[0]}")
    stale = sorted(set(known) - {known_key(*bucket) for bucket in by_bucket})
    for kind, pos in stale:
        print(f"fragment oracle: known failure {kind} {pos} no longer seen")
    if args.findings:
        write_findings(args.findings, cases, accepted, failures, known)
    too_few = len(accepted) < MIN_ACCEPTED * len(cases) or not cases
    if too_few:
        print(f"FAIL fragment oracle: rustc accepts {len(accepted)} of {len(cases)} cases without the attribute, "
              f"under {MIN_ACCEPTED:.0%}; the cases it rejects check nothing. Its commonest errors:")
        common = collections.Counter(messages[0] for messages in rejected.values()).most_common(5)
        for message, n in common:
            print(f"  {n:6} {message[:150]}")
    return 1 if unexplained or too_few else 0


def diff(a, b):
    import difflib
    return "\n".join(difflib.unified_diff(a.splitlines(), b.splitlines(), "rustc", "with the attribute",
                                          lineterm="", n=1))


def write_findings(path, cases, accepted, failures, known):
    lines = ["# Fragment oracle findings", "",
             f"{len(cases)} cases, {len(accepted)} accepted by rustc without the attribute, "
             f"{len(accepted) - len(failures)} agree, {len(failures)} disagree.", "",
             "Each: fragment kind, position, the fragment, where the code comes from, what the macro said "
             "(or how its expansion differs), and the handler around `$x`. Rerun with "
             "`bash tests/suites/55-fragment-oracle.sh` (FRAGMENTS_PER_POSITION=20 for more cases); "
             "the crates rustc expanded are build/fragment-oracle/<toolchain>/with_*.rs.", ""]
    groups = collections.defaultdict(list)
    for c, why in failures:
        groups[(c["kind"], c["pos"])].append((c, why))
    for (kind, pos), items in sorted(groups.items()):
        note = f" (known: {known[known_key(kind, pos)]})" if known_key(kind, pos) in known else ""
        lines.append(f"## `${kind}` at {pos}: {len(items)}{note}")
        lines.append("")
        for c, why in items[:6]:
            lines.append(f"- `{' '.join(c['frag'].split())[:200]}` ({c['at']})")
            lines.append(f"  - {why.splitlines()[0]}")
            if "\n" in why:
                lines.append("    ```")
                lines.extend("    " + line for line in why.splitlines()[1:12])
                lines.append("    ```")
            lines.append(f"  - handler: `{excerpt(c)}`")
        lines.append("")
    Path(path).write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())

"""Handlers written through macro_rules!, with fragments of every kind where
the grammar takes them: each case must compile through rustc without the
attribute and with it. All cases go into one crate, one module each, so one
rustc run checks them all; an error is charged to the case whose lines hold
it."""

import sys

from common import BUILD, Report, build_macro, errors, rustc

# name -> (macro_rules! arms, invocation). `ATTR` marks where the attribute goes.
CASES = {
    "lifetime in a reference type": (
        "($l:lifetime) => { ATTR fn h() -> String { let tag: &$l str = \"!\"; tag.to_string() } };", "m!('static);"),
    "lifetime as a generic parameter": (
        "($l:lifetime) => { ATTR fn h() -> String { fn bang<$l>(x: &$l u8) -> &$l u8 { x } let _ = bang(&1); String::new() } };",
        "m!('a);"),
    "lifetime as a label": (
        "($l:lifetime) => { ATTR fn h() -> String { $l: loop { break $l; } $l: for _ in 0..1 { continue $l; } String::new() } };",
        "m!('outer);"),
    "lifetime as a bound and argument": (
        "($l:lifetime) => { ATTR fn h() -> String { struct W<$l, T: $l>(&$l T); "
        "fn f<$l>(w: W<$l, u8>) -> Box<dyn Fn() + $l> { let _ = w; Box::new(|| ()) } String::new() } };", "m!('a);"),
    "negated literal pattern": (
        "($l:literal) => { ATTR fn h() -> String { let n = 3i32; match n { -$l => {} _ => {} } String::new() } };", "m!(1);"),
    "negated literal range": (
        "($a:literal, $b:literal) => { ATTR fn h() -> String { match 3i32 { -$a..=-$b => {} _ => {} } String::new() } };", "m!(5, 1);"),
    "literal as a range end": (
        "($l:literal) => { ATTR fn h() -> String { match 3u8 { ..$l => {} _ => {} } String::new() } };", "m!(2);"),
    "path as a range end": (
        "($p:path) => { ATTR fn h() -> String { const N: u8 = 4; match 3u8 { .. $p => {} _ => {} } String::new() } };", "m!(N);"),
    "visibility before a nested item": (
        "($v:vis) => { ATTR fn h() -> String { $v struct S; let _ = S; String::new() } };", "m!(pub);"),
    "empty visibility": (
        "($v:vis $n:ident) => { ATTR fn h() -> String { $v struct $n; let _ = $n; String::new() } };", "m!(S);"),
    "literal as a const generic argument": (
        "($n:literal) => { ATTR fn h() -> String { fn g<const N: usize>() -> usize { N } let _ = g::<$n>(); String::new() } };", "m!(3);"),
    "expression as a const generic argument": (
        "($n:expr) => { ATTR fn h() -> String { fn g<const N: usize>() -> usize { N } let _ = g::<$n>(); String::new() } };", "m!(3);"),
    "type as a generic argument": (
        "($t:ty) => { ATTR fn h() -> String { let v: Vec<$t> = Vec::<$t>::new(); let _ = v; String::new() } };", "m!(u8);"),
    "block after const and async": (
        "($b:block) => { ATTR fn h() -> String { let _ = const $b; let _ = async $b; let _ = async move $b; String::new() } };",
        "m!({ 1 });"),
    "path as a macro path": (
        "($p:path) => { ATTR fn h() -> String { $p!(); String::new() } };", "m!(std::println);"),
    "path as an attribute path": (
        "($p:path) => { ATTR fn h() -> String { #[$p(feature = \"full\")] fn f() {} String::new() } };", "m!(cfg);"),
    "meta as an attribute": (
        "($m:meta) => { ATTR fn h() -> String { #[$m] fn f() {} String::new() } };", "m!(allow(dead_code));"),
    "literal as an ABI": (
        "($abi:literal) => { ATTR fn h() -> String { extern $abi fn f() {} f(); String::new() } };", "m!(\"C\");"),
    "item in an impl": (
        "($i:item) => { ATTR fn h() -> String { struct S; impl S { $i } S::f(); String::new() } };", "m!(pub fn f() {});"),
    "statement and item fragments": (
        "($s:stmt, $q:ident, $i:item) => { ATTR fn h() -> String { $s; $i let _ = $q + g(); String::new() } };",
        "m!(let q = 1, q, fn g() -> i32 { 2 });"),
    "expression, pattern and type fragments": (
        "($e:expr, $p:pat, $x:ident, $q:pat_param, $y:ident, $t:ty) => { ATTR fn h() -> String { let $p: $t = $e; "
        "let f = |$q: u8| $y; let _ = f(1); ($x as $t).to_string() } };", "m!(1 + 2, x, x, y, y, u8);"),
    "block as a body after a where clause": (
        "($b:block) => { ATTR fn h() -> String { fn f<T>() where T: Copy, $b f::<u8>(); String::new() } };",
        "m!({});"),
    "path in a use declaration": (
        "($p:path) => { ATTR fn h() -> String { use $p; use $p::{Write}; use $p::*; String::new() } };", "m!(std::fmt);"),
    "macro call as an item": (
        "($i:item) => { ATTR fn h() -> String { macro_rules! g { () => {} } $i String::new() } };", "m!(g!(););"),
    "fragments in the signature": (
        "($name:ident, $t:ty, $r:ty, $v:vis) => { ATTR $v fn $name(s: $t) -> $r { s } };", "m!(h, String, String, pub);"),
    "whole handler as an item": (
        "($i:item) => { $i };", "m!(ATTR fn h() -> String { String::new() });"),
}

# Cases the macro must reject with its own message, at the token marked by
# the text after `@`: the fragment is parsed, so the handler rule speaks.
ERRORS = {
    "lifetime in an argument type": (
        "($l:lifetime) => { ATTR fn h(data: &$l str) -> String { String::new() } };", "m!('static);",
        "Incorrect argument type - only Vec<u8> and String are supported", "&$l str"),
}

MEMORY = """pub mod memory {
    pub unsafe fn read_request_from_mem(_ptr: *mut u8, _len: usize) -> Vec<u8> { Vec::new() }
    pub fn write_response_to_mem(_bytes: &[u8]) -> Result<std::ptr::NonNull<u8>, String> { Err(String::new()) }
}
"""

def crate(with_attr):
    out = ["#![allow(unused, dead_code)]", "use wembic_sdk_macro::invocation_handler;", MEMORY]
    lines = {}
    cases = list(CASES.items()) + [(name, (arms, call)) for name, (arms, call, _, _) in ERRORS.items()]
    for i, (name, (arms, call)) in enumerate(cases):
        start = sum(part.count("\n") + 1 for part in out) + 1
        attr = "#[invocation_handler]" if with_attr else ""
        body = f"mod c{i} {{\n    use super::memory;\n    use super::invocation_handler;\n" \
               f"    macro_rules! m {{ {arms.replace('ATTR', attr)} }}\n    {call.replace('ATTR', attr)}\n}}"
        out.append(body)
        lines[name] = (start, start + body.count("\n"))
    return "\n".join(out) + "\n", lines


def case_of(lines, line):
    for name, (a, b) in lines.items():
        if a <= line <= b:
            return name
    return f"line {line}"


def main():
    BUILD.mkdir(parents=True, exist_ok=True)
    lib = build_macro()
    report = Report("fragment positions")
    for with_attr in (False, True):
        text, lines = crate(with_attr)
        src = BUILD / f"fragments_{'attr' if with_attr else 'plain'}.rs"
        src.write_text(text)
        _, diags, other = rustc(["--edition", "2021", "--crate-type", "lib", "--emit=metadata", "-o",
                                 str(src.with_suffix(".rmeta")), "--extern", f"wembic_sdk_macro={lib}", str(src)])
        bad = {}
        source_lines = text.splitlines()
        for message, line, col in errors(diags):
            bad.setdefault(case_of(lines, line), []).append((message, source_lines[line - 1][col - 1:]))
        for name in CASES:
            report.check(name not in bad, f"{name} ({'with' if with_attr else 'without'} the attribute): {bad.get(name)}")
        for name, (_, _, message, at) in ERRORS.items():
            want = [(message, at)] if with_attr else []
            got = [(m, rest[:len(at)]) for m, rest in bad.get(name, [])]
            report.check(got == want, f"{name}: expected {want}, got {got}")
        for name in bad:
            report.check(name in CASES or name in ERRORS, f"{name}: {bad[name]} {other}")
    report.finish()


if __name__ == "__main__":
    sys.exit(main())

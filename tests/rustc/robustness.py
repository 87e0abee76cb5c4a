"""No input may crash the compiler: the shipped macro inside rustc on deep
nesting, long chains and bodies, and mutated handlers.

Deep cases: one crate per form, compiled with the attribute (A) and, when A
is not clean or when asked, without it (B, same lines). A is clean when
rustc neither crashes nor panics and gives either exactly one error (the
macro's, at the handler) or the same errors as B. rustc's own parser and
checks overflow its default 8 MiB stack far below our depth limit, so the
runs past the limit raise RUST_MIN_STACK; where B fails too, the limit is
rustc's and is reported, not failed. A second round runs the forms on
rustc's default stack, each at a depth rustc itself survives there: the
expansion runs on that stack, and the depth guard must stop in time.

Small stacks: fragments passed down through a recursive `macro_rules!`
(types, expressions, blocks, patterns, in the signature and the body) on
rustc threads from RUST_MIN_STACK=1.2 MiB up, and the handler inside eager
`concat!` nested until rustc's stack is nearly used up, each with the core
built by the default compiler and by clang at -O0: the right outcome, or
exactly the guard's one error, never another message or a crash.

Mutations: every valid handler below with each token dropped, doubled,
swapped with the next, and each of a few tokens inserted before it (and the
same for the attribute arguments). Mutants that rustc's own item parser
refuses (checked in batches through a `macro_rules!` `$i:item` matcher) are
left out; the rest go into one crate, one module each, followed by a probe
line `fn invoke() {}`. A mutant the macro accepts makes the probe clash with
the generated `invoke`; one it rejects must have exactly one error, at the
handler, and no clash. Every error must point into the user's file (or into
the standard library's own macros, for rustc's errors in user code).

  python3 robustness.py            # the suite: deep cases, small stacks, mutations
  python3 robustness.py --full     # every deep form at 10^5 / 10^6, B always
  python3 robustness.py --scaling  # rustc time at 10^4 vs 10^5, reported only
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

from common import BUILD, Report, build_macro, diagnostics, errors, primary_spans

OUT = BUILD / "robustness"
# Address space only: the stack is touched as deep as rustc goes.
BIG_STACK = str(4 << 30)
CRASH_MARKS = ("panicked", "overflowed its stack", "SIGSEGV", "SIGBUS", "aborted", "internal compiler error",
               "unexpectedly", "out of memory", "memory allocation")

PRELUDE = [
    "#![allow(warnings)]",
    "use wembic_sdk_macro::invocation_handler;",
    "pub mod memory { pub unsafe fn read_request_from_mem(_p: *mut u8, _l: usize) -> Vec<u8> { Vec::new() }"
    " pub fn write_response_to_mem(_b: &[u8]) -> Result<std::ptr::NonNull<u8>, String> { Err(String::new()) } }",
    "macro_rules! m { ($($t:tt)*) => { () } }",
    "fn f<T>(t: T) -> T { t }",
    "fn init() {}",
]


def handler(body):
    return "fn h(a: String) -> String { " + body + " a }"


# name: (attribute arguments or None, item for n, suite n, expected past the
# depth limit: "error" | "expanded" | "either"). Bodies are valid Rust, so B
# compiles clean where rustc copes with the depth. The suite's n is past the
# parser's depth limit for every nesting form; where the macro expands,
# rustc's own checking of the expanded code bounds it (superlinear in rustc,
# with or without the macro: minutes at 10^5 for `- - -`, method chains and
# `else if`, 30 s for a 10^5-term sum, 50 s and 10 GB for 3000 `&`), and
# --full runs them all at 10^5 (chains 10^6). The C++ tests run every form at
# full size.
DEEP = {
    "parens": (None, lambda n: handler("let _ = " + "(" * n + "1" + ")" * n + ";"), 100000, "error"),
    "blocks": (None, lambda n: handler("{" * n + "}" * n), 20000, "error"),
    "arrays": (None, lambda n: handler("let _ = " + "[" * n + "1" + "]" * n + ";"), 100000, "error"),
    "closures": (None, lambda n: handler("let _ = " + "|x: u8| " * n + "1;"), 100000, "either"),
    "not": (None, lambda n: handler("let _ = " + "!" * n + "true;"), 20000, "either"),
    "neg": (None, lambda n: handler("let _ = " + "- " * n + "1;"), 10000, "either"),
    "refs": (None, lambda n: handler("let _ = " + "&" * n + "1;"), 1000, "either"),
    "else_if": (None, lambda n: handler("if true {}" + " else if true {}" * n + " else {}"), 10000, "expanded"),
    "body_types": (None, lambda n: handler("let _: " + "Option<" * n + "u8" + ">" * n + " = None;"), 100000, "error"),
    "body_patterns": (None, lambda n: handler("let " + "(" * n + "x" + ")" * n + " = 1;"), 100000, "error"),
    "param_patterns": (None, lambda n: "fn h(" + "(" * n + "a" + ")" * n + ": String) -> String { a }", 100000,
                       "error"),
    "param_generic_args": (None, lambda n: "fn h(a: " + "Vec<" * n + "u8" + ">" * n + ") -> String { a }", 100000,
                           "error"),
    "param_assoc_constraints": (None, lambda n: "fn h(a: impl " + "Tr<T: " * n + "Tr" + ">" * n + ") {}", 100000,
                                "error"),
    "macro_args": (None, lambda n: handler("m!" + "(" * n + ")" * n + ";"), 100000, "expanded"),
    "outer_attr_args": (None, lambda n: "#[rustfmt::skip" + "(" * n + ")" * n + "] " + handler(""), 100000,
                        "expanded"),
    "attr_args": (lambda n: "(" * n + ")" * n, lambda n: handler(""), 100000, "error"),
    "binary_chain": (None, lambda n: handler("let b = 1u32; let _ = b" + " + b" * (n - 1) + ";"), 20000, "expanded"),
    "method_chain": (None, lambda n: handler("let _ = a.clone()" + ".clone()" * (n - 1) + ";"), 5000, "expanded"),
    "long_body": (None, lambda n: handler("let x = 1;" * (n // 5)), 1000000, "expanded"),
}
FULL_N = {"binary_chain": 1000000, "long_body": 1000000}
# Depths that reach the macro on rustc's default stack (rustc 1.95 parses
# them there without the attribute): 12000 signature types take the parser
# past 8 MiB at -O0, where only the stack guard stops it.
DEFAULT_STACK_N = {"parens": 1000, "blocks": 500, "closures": 1000, "body_types": 3000, "body_patterns": 2000,
                   "param_generic_args": 12000, "param_assoc_constraints": 1000, "macro_args": 10000,
                   "attr_args": 10000}


def compile_crate(path, lib, env_stack=True, timeout=600, min_stack=None):
    """rustc on one crate: (exit code, diagnostics, other stderr, seconds)."""
    env = dict(os.environ)
    if min_stack:
        env["RUST_MIN_STACK"] = str(min_stack)
    elif env_stack:
        env["RUST_MIN_STACK"] = BIG_STACK
    cmd = ["rustc", "--error-format=json", "--edition", "2021", "--crate-type", "lib", "--emit=metadata",
           "-o", str(path.with_suffix(".rmeta")), "--extern", f"wembic_sdk_macro={lib}", str(path)]
    start = time.time()
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, [], f"timed out after {timeout}s", time.time() - start
    diags, other = diagnostics(out.stderr)
    return out.returncode, diags, other, time.time() - start


def crash_of(code, diags, other):
    """Why a run counts as a crash, or None."""
    if code is None:
        return other
    if code < 0:
        return f"killed by signal {-code}"
    texts = [other] + [d.get("message", "") + " " + (d.get("rendered") or "") for d in diags]
    for mark in CRASH_MARKS:
        for t in texts:
            if mark in t:
                line = next((l for l in t.splitlines() if mark in l), t)
                return line.strip()[:200]
    if code not in (0, 1):
        return f"exit code {code}"
    return None


def deep_source(attr, item, with_attr):
    lines = list(PRELUDE)
    if with_attr:
        lines.append("#[invocation_handler]" if attr is None else f"#[invocation_handler({attr})]")
    else:
        lines.append("")
    lines.append(item)
    return "\n".join(lines) + "\n", len(PRELUDE) + 1, len(PRELUDE) + 2


def run_deep_case(name, n, lib, always_b, big_stack=True):
    attr_of, item_of, _, expect = DEEP[name]
    attr = attr_of(n) if attr_of else None
    item = item_of(n)
    if not big_stack:
        expect = "either"  # the depth decides which: expansion or one error
    result = {"name": name if big_stack else name + " (default stack)", "n": n, "expect": expect}
    a_src, attr_line, item_line = deep_source(attr, item, True)
    tag = f"{name}_{n}" + ("" if big_stack else "_default")
    a_path = OUT / f"deep_{tag}_a.rs"
    a_path.write_text(a_src)
    code, diags, other, secs = compile_crate(a_path, lib, env_stack=big_stack)
    found = errors(diags)
    result.update(a_secs=secs, a_crash=crash_of(code, diags, other), a_errors=found)
    macro_error = len(found) == 1 and attr_line <= found[0][1] <= item_line
    if not result["a_crash"] and macro_error:
        result["a"] = "error"
    elif not result["a_crash"] and not found:
        result["a"] = "expanded"
    else:
        result["a"] = "other"
    if always_b or result["a"] == "other" or expect not in ("either", result["a"]):
        b_src, _, _ = deep_source(attr, item, False)
        b_path = OUT / f"deep_{tag}_b.rs"
        b_path.write_text(b_src)
        code, diags, other, secs = compile_crate(b_path, lib, env_stack=big_stack)
        result.update(b_secs=secs, b_crash=crash_of(code, diags, other), b_errors=errors(diags))
    return result


def judge_deep(r):
    """(ok, text): whether our part was clean, and a line for the report."""
    what = r["a"]
    if r["a_crash"]:
        what = f"crash: {r['a_crash']}"
    elif what == "error":
        what = f"one error \"{r['a_errors'][0][0]}\" at {r['a_errors'][0][1]}:{r['a_errors'][0][2]}"
    elif what == "other":
        what = f"{len(r['a_errors'])} errors: {r['a_errors'][:3]}"
    line = f"{r['name']:<38} n={r['n']:<8} with attribute ({r['a_secs']:.1f}s): {what}"
    if "b_secs" in r:
        b = f"crash: {r['b_crash']}" if r["b_crash"] else (f"{len(r['b_errors'])} errors" if r["b_errors"] else "clean")
        line += f"; without ({r['b_secs']:.1f}s): {b}"
    # rustc's own failure when it fails the same way without the macro.
    ours = r["a_crash"] and ("wembic" in r["a_crash"] or "proc macro" in r["a_crash"] or "panicked" in r["a_crash"])
    rustc_own = "b_secs" in r and not ours and (
        (r["a_crash"] and r["b_crash"]) or (not r["a_crash"] and r["a_errors"] and r["a_errors"] == r["b_errors"]))
    if r["a_crash"] or r["a"] == "other" or (r["expect"] not in ("either", r["a"])):
        if rustc_own:
            return True, line + "  [rustc's own failure]"
        return False, line + ("" if r["expect"] in ("either", r["a"]) else f"  [expected {r['expect']}]")
    return True, line


def deep(lib, report, full, jobs):
    names = list(DEEP)
    cases = [(name, FULL_N.get(name, 100000) if full else DEEP[name][2], True) for name in names]
    cases += [(name, n, False) for name, n in DEFAULT_STACK_N.items()]
    with ThreadPoolExecutor(jobs) as pool:
        futures = [pool.submit(run_deep_case, name, n, lib, full, big) for name, n, big in cases]
        for future in as_completed(futures):
            r = future.result()
            ok, line = judge_deep(r)
            print(("  " if ok else "  FAIL ") + line, flush=True)
            report.check(ok, f"deep {r['name']} at {r['n']}")


# --- small stacks ------------------------------------------------------------

# Fragments passed down through a recursive macro_rules! that wraps its
# fragment once per step, so that the handler holds n invisible groups inside
# each other, on rustc threads of little stack: a stop of the depth guard
# anywhere (inside a reading the parser tries first, too) must give exactly
# the guard's one error, else the handler's right outcome.
# name: (fragment kind, wrapper of $x, innermost fragment, handler with $x,
# right outcome: "expanded" or the macro's one message).
FRAGMENT_FORMS = {
    "body_types": ("ty", "Option<$x>", "u8", "fn h(a: String) -> String { let _v: $x = None; a }", "expanded"),
    "param_types": ("ty", "Vec<$x>", "u8", "fn h(a: $x) -> String { String::new() }",
                    "Unsuitable type in Vec brackets - only Vec<u8> is supported"),
    "body_exprs": ("expr", "($x + 1)", "1", "fn h(a: String) -> String { let _v: u32 = $x; a }", "expanded"),
    "body_blocks": ("block", "{ $x }", "{}", "fn h(a: String) -> String { let _v: () = $x; a }", "expanded"),
    "body_patterns": ("pat", "($x)", "_v", "fn h(a: String) -> String { let $x = 1u8; a }", "expanded"),
    "param_patterns": ("pat", "($x)", "a", "fn h($x: String) -> String { String::new() }", "expanded"),
}
FRAGMENT_DEPTHS = (100, 300, 900)
# RUST_MIN_STACK: rustc's threads from 1.2 MiB up.
SMALL_STACKS = (1245184, 2 << 20, 4 << 20)
GUARD_STOP = "nesting too deep"
NO_STACK_LEFT = "not enough stack left to expand the handler"


def nested_crate(n, lines):
    """The crate of the prelude and `lines`, whose macros nest n levels: the
    recursion limit raised to fit them."""
    return "\n".join([f"#![recursion_limit = \"{2 * n + 64}\"]"] + list(PRELUDE) + lines) + "\n"


def fragment_source(form, n, with_attr):
    kind, wrap, seed, item, _ = FRAGMENT_FORMS[form]
    attr = "#[invocation_handler] " if with_attr else ""
    return nested_crate(n, [
        "macro_rules! deep {",
        f"    (($x:{kind}) ;) => {{ {attr}{item} }};",
        f"    (($x:{kind}) ; x $($rest:tt)*) => {{ deep!(({wrap}) ; $($rest)*); }};",
        "}",
        f"deep!(({seed}) ;{' x' * n});",
    ])


def outcome(path, lib, min_stack):
    """('crash', why) or ('errors', [messages]) for one rustc run; a crash
    whose backtrace passes through the macro's library says so."""
    code, diags, other, _ = compile_crate(path, lib, env_stack=False, min_stack=min_stack)
    crash = crash_of(code, diags, other)
    if crash and "libwembic_sdk_macro" in other + "".join(d.get("rendered") or "" for d in diags):
        crash += " in the proc macro"
    return ("crash", crash) if crash else ("errors", [e[0] for e in errors(diags)])


def source_pair(stem, source_of):
    """{True: path, False: path}: the crate with the attribute (stem_a.rs)
    and without it (stem_b.rs), written from source_of(with_attr)."""
    paths = {}
    for with_attr in (True, False):
        paths[with_attr] = OUT / f"{stem}_{'a' if with_attr else 'b'}.rs"
        paths[with_attr].write_text(source_of(with_attr))
    return paths


def judge_small(a, b, right, stops):
    """(ok, text) for A (with the attribute) against B (without): B's errors
    and the right outcome (right: "expanded", or the macro's one message),
    or B's errors and one of stops. Where B crashes, rustc overflows later
    than the macro runs: A may crash the same way, but not in the macro."""
    if a[0] == "crash":
        ours = any(mark in a[1] for mark in ("wembic", "proc macro", "panicked"))
        return b[0] == "crash" and not ours, f"crash: {a[1]}" + ("  [rustc's own limit]" if b[0] == "crash" else "")
    extra = list(a[1])
    for m in (b[1] if b[0] == "errors" else []):
        if m in extra:
            extra.remove(m)
    allowed = [[]] if right == "expanded" else [[right]]
    allowed += [[m] for m in stops]
    return extra in allowed and len(a[1]) - len(extra) == len(b[1] if b[0] == "errors" else []), f"errors {a[1]}"


def small_stacks(libs, report, jobs):
    runs = []
    for form in FRAGMENT_FORMS:
        for n in FRAGMENT_DEPTHS:
            paths = source_pair(f"fragments_{form}_{n}", lambda w: fragment_source(form, n, w))
            for stack in SMALL_STACKS:
                runs.append((form, n, stack, paths))
    with ThreadPoolExecutor(jobs) as pool:
        b_of = {(form, n, stack): pool.submit(outcome, paths[False], libs[0][1], stack)
                for form, n, stack, paths in runs}
        a_of = {(form, n, stack, build): pool.submit(outcome, paths[True], lib, stack)
                for form, n, stack, paths in runs for build, lib in libs}
        for (form, n, stack, build), future in a_of.items():
            b = b_of[(form, n, stack)].result()
            ok, what = judge_small(future.result(), b, FRAGMENT_FORMS[form][4], (GUARD_STOP,))
            line = f"fragments {form:<15} n={n:<4} RUST_MIN_STACK={stack:<8} {build:<10} {what}"
            print(("  " if ok else "  FAIL ") + line, flush=True)
            report.check(ok, line)


# Eager macros nested around the handler use up rustc's stack before the
# macro is called: the handler must expand if it fits, and where it does not,
# the macro says the stack ran out, not that the handler nests too deep. On
# rustc 1.95 a handler at 780 levels gets less than the guard's margin; at
# 800 rustc itself overflows.
CONCAT_DEPTHS = (700, 780, 790)
CONCAT_HANDLERS = {
    "trivial": ("fn h(a: String) -> String { a }", "expanded"),
    "two_params": ("fn h(a: String, b: u8) -> String { a }",
                   "The invocation handler shouldn't have more than one argument"),
}


def concat_source(handler_item, n, with_attr):
    attr = "#[invocation_handler] " if with_attr else ""
    inner = "{ " + attr + handler_item + " \"\" }"
    return nested_crate(n, ["pub const S: &str = " + "concat!(" * n + inner + ")" * n + ";"])


def eager_nesting(libs, report, jobs):
    cases = []
    for name, (item, right) in CONCAT_HANDLERS.items():
        for n in CONCAT_DEPTHS:
            paths = source_pair(f"concat_{name}_{n}", lambda w: concat_source(item, n, w))
            cases.append((name, n, right, paths))
    with ThreadPoolExecutor(jobs) as pool:
        b_of = {(name, n): pool.submit(outcome, paths[False], libs[0][1], None) for name, n, _, paths in cases}
        a_of = {(name, n, build): pool.submit(outcome, paths[True], lib, None)
                for name, n, _, paths in cases for build, lib in libs}
        for name, n, right, _ in cases:
            for build, _ in libs:
                a = a_of[(name, n, build)].result()
                ok, what = judge_small(a, b_of[(name, n)].result(), right, (NO_STACK_LEFT,))
                # Where the macro is called with less than its margin left,
                # a handler that nests nothing still fits.
                if n == 780:
                    ok = ok and a[0] == "errors" and NO_STACK_LEFT not in a[1]
                line = f"eager concat! x{n:<4} {name:<10} {build:<10} {what}"
                print(("  " if ok else "  FAIL ") + line, flush=True)
                report.check(ok, line)


def macro_builds():
    """(name, library) for the default C++ build and for clang's -O0 one."""
    if not shutil.which("clang++"):
        raise SystemExit("robustness: clang++ is needed for the -O0 build of the core")
    return [("default", build_macro("stable")),
            ("clang-O0", build_macro("stable", env_extra={"HOST_CXX": "clang++"}, build_name="macro-clang"))]


# --- mutations -------------------------------------------------------------

BASES = [
    (None, "pub fn greeting(name: String) -> String { format!(\"Hello, {}!\", name) }"),
    ("init_fn = init", "fn checksum(data: Vec<u8>) -> Vec<u8> { let s = data.iter().fold(0u8, |a, b| a.wrapping_add(*b)); vec![s] }"),
    (None, "#[inline] pub(crate) fn h(mut a: std::string::String,) -> ::std::vec::Vec<u8> { if a.len() < 2 { a.push('x'); } a.into_bytes() }"),
    (None, "fn h() -> String { let v: Vec<Option<u8>> = vec![Some(1)]; match v[0] { Some(x) if x > 0 => x.to_string(), _ => String::new() } }"),
    ("init_fn = init", "async fn h(a: Vec<u8>) -> String { 'l: loop { break 'l; } String::from_utf8(a).unwrap() }"),
    (None, "fn h(a: String) -> String { let f = |x: &str| -> String { x.to_owned() }; f(&a[..]) }"),
]
TOKEN = re.compile(r"""\s*(r#\w+|'\w+(?!')|"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])'|\d\w*|\w+|::|->|=>|\.\.=|\.\.\.|\.\.|&&|\|\||==|!=|<=|>=|[-+*/%^!&|=<>@.,;:#$?~()\[\]{}])""")
INSERTS = ["(", ")", "{", "}", "[", "]", "<", ">", "&&", "-", "!", "...", ",", ";", "::", "=", "'a", "fn", "const",
           "unsafe", "extern", "\"C\"", "where", "self", "async", "pub", "String", "Vec", "u8", "->", "#", "(x)",
           "{ }", "[y]", "<T>", "1", "\"s\""]
CLASH = "the name `invoke` is defined multiple times"
ATTR_INSERTS = ["init_fn", "=", ",", "init", "(", ")", "1", "::", "self"]


def tokens(text):
    out, pos = [], 0
    for m in TOKEN.finditer(text):
        if m.start() != pos and text[pos:m.start()].strip():
            raise ValueError(f"cannot tokenize {text[pos:m.start()]!r}")
        out.append(m.group(1))
        pos = m.end()
    return out


def balanced(toks):
    stack = []
    pairs = {")": "(", "]": "[", "}": "{"}
    for t in toks:
        for c in t if t in ("(x)", "{ }", "[y]") else ([t] if t in "([{}])" else []):
            if c in "([{":
                stack.append(c)
            elif c in ")]}":
                if not stack or stack.pop() != pairs[c]:
                    return False
    return not stack


def mutate(toks, inserts):
    seen = set()
    for i in range(len(toks)):
        variants = [toks[:i] + toks[i + 1:], toks[:i] + [toks[i]] + toks[i:]]
        if i + 1 < len(toks):
            variants.append(toks[:i] + [toks[i + 1], toks[i]] + toks[i + 2:])
        variants += [toks[:i] + [x] + toks[i:] for x in inserts]
        for v in variants:
            key = tuple(v)
            if key not in seen and balanced(v):
                seen.add(key)
                yield v
    for x in inserts:
        v = toks + [x]
        if tuple(v) not in seen and balanced(v):
            seen.add(tuple(v))
            yield v


def mutants():
    """(attr or None, item) pairs, deterministic."""
    out = []
    for attr, item in BASES:
        item_toks = tokens(item)
        for v in mutate(item_toks, INSERTS):
            out.append((attr, " ".join(v)))
        for v in mutate(tokens(attr) if attr else [], ATTR_INSERTS):
            out.append((" ".join(v), item))
    return out


def mutations(lib, report, limit):
    cases = mutants()
    if limit and len(cases) > limit:
        cases = random.Random(6).sample(cases, limit)
    # Which mutants rustc's own parser takes as an item: one line each. rustc
    # does not report every failing matcher of a large batch at once, so the
    # check runs until it finds none.
    kept = cases
    for _ in range(8):
        lines = list(PRELUDE) + ["macro_rules! item_parses { ($i:item) => {} }"]
        first = len(lines) + 1
        for attr, item in kept:
            head = "#[invocation_handler]" if attr is None else f"#[invocation_handler({attr})]"
            lines.append(f"item_parses! {{ {head} {item} }}")
        path = OUT / "mutants_parse.rs"
        path.write_text("\n".join(lines) + "\n")
        code, diags, other, _ = compile_crate(path, lib, timeout=300)
        crash = crash_of(code, diags, other)
        report.check(crash is None, f"rustc on the parse check: {crash}")
        bad = {e[1] for e in errors(diags)}
        if not bad:
            break
        kept = [c for k, c in enumerate(kept) if first + k not in bad]

    for _ in range(8):
        lines = list(PRELUDE)
        where = []
        for k, (attr, item) in enumerate(kept):
            lines.append(f"mod m_{k} {{ use super::*;")
            lines.append("#[invocation_handler]" if attr is None else f"#[invocation_handler({attr})]")
            lines.append(item)
            lines.append("fn invoke() {}")
            where.append(len(lines) - 2)  # the attribute line; item, probe follow
            lines.append("}")
        path = OUT / "mutants.rs"
        path.write_text("\n".join(lines) + "\n")
        code, diags, other, secs = compile_crate(path, lib, timeout=300)
        crash = crash_of(code, diags, other)
        report.check(crash is None, f"rustc on the mutants: {crash}")
        found = errors(diags)
        probes = {e[1] for e in found if e[0].startswith(CLASH)}
        if probes or not found:
            break
        # Errors but no resolution: rustc stopped at parse errors the item
        # check let through; those mutants go, and the rest run again.
        bad = {e[1] for e in found}
        kept = [c for k, c in enumerate(kept) if where[k] + 1 not in bad and where[k] not in bad]

    by_line = {}
    outside = []
    for d in diags:
        if d.get("level") != "error" or d.get("message", "").startswith("aborting due to"):
            continue
        spans = primary_spans(d)
        for s in d.get("spans", []):
            if os.path.abspath(s["file_name"]) != str(path) and not s["file_name"].startswith("/rustc/"):
                outside.append((d["message"], s["file_name"]))
        line = spans[0]["line_start"] if spans else 0
        by_line.setdefault(line, []).append(d["message"])
    report.check(not outside, f"errors pointing outside the user's file: {outside[:5]}")
    rejected = accepted = accepted_with_errors = 0
    for k, (attr, item) in enumerate(kept):
        a_line = where[k]
        at_handler = by_line.get(a_line, []) + by_line.get(a_line + 1, [])
        probe = by_line.get(a_line + 2, [])
        if any(p.startswith(CLASH) for p in probe):
            accepted += 1
            accepted_with_errors += bool(at_handler)
        else:
            rejected += 1
            report.check(len(at_handler) == 1 and not probe,
                         f"mutant m_{k} `{attr}` `{item}`: rejected with {at_handler}, probe {probe}")
    print(f"  mutants: {len(cases)} generated, {len(kept)} parsed by rustc as an item; "
          f"{rejected} rejected with one error, {accepted} accepted "
          f"({accepted_with_errors} with rustc's own errors in the handler); rustc {secs:.1f}s")
    report.check(len(kept) > 100, "too few mutants parse")


def scaling(lib):
    print(f"{'form':<20} {'10^4 s':>8} {'10^5 s':>8} {'ratio':>6}   (with the attribute minus without)")
    # Forms rustc itself checks in linear time at these sizes.
    for name in ("parens", "body_types", "param_generic_args", "macro_args", "outer_attr_args", "long_body", "not"):
        attr_of, item_of, _, _ = DEEP[name]
        secs = []
        for n in (10000, 100000):
            per = []
            for with_attr in (True, False):
                src, _, _ = deep_source(attr_of(n) if attr_of else None, item_of(n), with_attr)
                path = OUT / f"scale_{name}_{n}_{int(with_attr)}.rs"
                path.write_text(src)
                best = min(compile_crate(path, lib)[3] for _ in range(2))
                per.append(best)
            secs.append(max(per[0] - per[1], 1e-3))
        print(f"{name:<20} {secs[0]:8.3f} {secs[1]:8.3f} {secs[1] / secs[0]:6.1f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--full", action="store_true", help="every form at 10^5 (chains 10^6), with and without")
    ap.add_argument("--scaling", action="store_true", help="report rustc time at 10^4 vs 10^5")
    ap.add_argument("--only", choices=["deep", "small-stacks", "mutations"])
    ap.add_argument("--mutants", type=int, default=0, help="sample at most this many mutants (0: all)")
    ap.add_argument("--jobs", type=int, default=min(2, os.cpu_count() or 1))
    args = ap.parse_args()
    lib = build_macro("stable")
    OUT.mkdir(parents=True, exist_ok=True)
    if args.scaling:
        scaling(lib)
        return 0
    report = Report("robustness")
    if args.only in (None, "deep"):
        deep(lib, report, args.full, args.jobs)
    if args.only in (None, "small-stacks"):
        libs = macro_builds()
        small_stacks(libs, report, args.jobs)
        eager_nesting(libs, report, args.jobs)
    if args.only in (None, "mutations"):
        mutations(lib, report, args.mutants)
    report.finish()


if __name__ == "__main__":
    sys.exit(main())

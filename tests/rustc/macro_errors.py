"""Every compile error of the macro through real rustc: its message, the
line:column rustc reports, and that the macro adds no second error.

All cases go into one crate, one module each, so one rustc run checks them
all; each module's lines are told apart by line number."""

import sys
from common import BUILD, Report, build_macro, errors, rustc

# (attribute arguments or None for a bare attribute, item on one line,
#  message, where: ("item", col) | ("attr", col) | "call-site")
CASES = [
    # The handler rules, in their order.
    (None, "const fn h(a: String) -> String { a }", "The invocation handler shouldn't be constant", ("item", 1)),
    (None, "const unsafe fn h(a: String) -> String { a }", "The invocation handler shouldn't be constant", ("item", 1)),
    (None, "pub unsafe fn h(a: String) -> String { a }", "The invocation handler shouldn't be unsage", ("item", 5)),
    (None, 'unsafe extern "C" fn h(a: String) -> String { a }', "The invocation handler shouldn't be unsage", ("item", 1)),
    (None, "extern fn h(a: String) -> String { a }", "The invocation handler shouldn't have any custom linkage", ("item", 1)),
    (None, 'extern "C" fn h(a: String) -> String { a }', "The invocation handler shouldn't have any custom linkage", ("item", 1)),
    (None, "fn h<T>(a: String) -> String { a }", "The invocation handler shouldn't use template parameters", ("item", 1)),
    (None, "pub fn h<const N: usize>(a: String) -> String { a }", "The invocation handler shouldn't use template parameters", ("item", 5)),
    (None, "fn h(a: String) -> String where { a }", "The invocation handler shouldn't use template parameters", ("item", 1)),
    (None, "fn h(a: String, b: String) -> String { a }", "The invocation handler shouldn't have more than one argument", ("item", 6)),
    (None, "fn h(a: String, b: String, c: Vec<u8>) -> String { a }", "The invocation handler shouldn't have more than one argument", ("item", 6)),
    ("init_fn = 1", "unsafe fn h(a: String) -> String { a }", "The invocation handler shouldn't be unsage", ("item", 1)),
    # Not a function item: the parser's error; the attribute is never read.
    ("bogus", "struct S;", "expected `fn`", ("item", 1)),
    (None, "fn h(a: String, ...) -> String { a }", None, ("item", 17)),
    # Classification of the argument and the result.
    (None, "fn h(self) -> String { a }", "Unknown argument", ("item", 6)),
    (None, "fn h(&self) -> String { a }", "Unknown argument", ("item", 6)),
    (None, "fn h(a: &str) -> String { a }", "Incorrect argument type - only Vec<u8> and String are supported", ("item", 9)),
    (None, "fn h(a: [u8; 4]) -> String { a }", "Incorrect argument type - only Vec<u8> and String are supported", ("item", 9)),
    (None, "fn h(a: (String)) -> String { a }", "Incorrect argument type - only Vec<u8> and String are supported", ("item", 9)),
    (None, "fn h() -> () { a }", "Incorrect argument type - only Vec<u8> and String are supported", ("item", 11)),
    (None, "fn h() -> ! { a }", "Incorrect argument type - only Vec<u8> and String are supported", ("item", 11)),
    (None, "fn h(a: Box<str>) -> String { a }", "Only String and Vec<u8> input types are supported (also, it is possible not to specify the input argument)", ("item", 9)),
    (None, "fn h() -> Option<String> { a }", "Only String and Vec<u8> input types are supported (also, it is possible not to specify the input argument)", ("item", 11)),
    (None, "fn h(a: Vec) -> String { a }", "It has to be a bracketed value after Vec", "call-site"),
    (None, "fn h(a: Vec(u8)) -> String { a }", "It has to be a bracketed value after Vec", ("item", 12)),
    (None, "fn h(a: Vec<>) -> String { a }", "Unsuitable type in Vec brackets - only Vec<u8> is supported", ("item", 12)),
    (None, "fn h(a: Vec::<>) -> String { a }", "Unsuitable type in Vec brackets - only Vec<u8> is supported", ("item", 12)),
    (None, "fn h(a: Vec<'a, u8>) -> String { a }", "Unsuitable type in Vec brackets - only Vec<u8> is supported", ("item", 13)),
    (None, "fn h(a: Vec<&u8>) -> String { a }", "Unsuitable type in Vec brackets - only Vec<u8> is supported", ("item", 13)),
    (None, "fn h(a: Vec<a::u8>) -> String { a }", "Unsuitable type in Vec brackets - only Vec<u8> is supported", ("item", 13)),
    (None, "fn h(a: Vec<String>) -> String { a }", "Unsuitable type in Vec brackets - only Vec<u8> is supported", "call-site"),
    (None, "fn h(a: Vec<i8>) -> String { a }", "Unsuitable type in Vec brackets - only Vec<u8> is supported", "call-site"),
    (None, "fn h(a: String) { }", "The invocation handler should have the return value", "call-site"),
    (None, "fn h(a: &str) { }", "Incorrect argument type - only Vec<u8> and String are supported", ("item", 9)),
    ("init_fn", "fn h(a: String) -> &str { a }", "Incorrect argument type - only Vec<u8> and String are supported", ("item", 20)),
    # Attribute arguments of an otherwise valid handler.
    ("init_fn = init,", "fn h() -> String { a }", "unexpected token", ("attr", 15)),
    ("init_fn = a, init_fn = b", "fn h() -> String { a }", "unexpected token", ("attr", 12)),
    ("init_fn = sdk::init", "fn h() -> String { a }", "unexpected token", ("attr", 14)),
    ('init_fn = "init"', "fn h() -> String { a }", "Expected a function name", ("attr", 1)),
    ("init_fn = self", "fn h() -> String { a }", "Expected a function name", ("attr", 1)),
    ("init_fn = _", "fn h() -> String { a }", "Expected a function name", ("attr", 1)),
    ("init_fn =", "fn h() -> String { a }", "Expected a function name", ("attr", 1)),
    ("init_fn == init", "fn h() -> String { a }", "Expected a function name", ("attr", 1)),
    ("init_fn => init", "fn h() -> String { a }", "Expected a function name", ("attr", 1)),
    ("init_fn", "fn h() -> String { a }", "expected `=`", "call-site"),
    ("init_fn : init", "fn h() -> String { a }", "expected `=`", ("attr", 9)),
    ("init = init", "fn h() -> String { a }", "Expected a `init_fn` token in invocation_handler macros attributes", ("attr", 1)),
    ("INIT_FN = init", "fn h() -> String { a }", "Expected a `init_fn` token in invocation_handler macros attributes", ("attr", 1)),
    ("fn = init", "fn h() -> String { a }", "Expected a `init_fn` token in invocation_handler macros attributes", ("attr", 1)),
    ("r#init_fn = init", "fn h() -> String { a }", "Expected a `init_fn` token in invocation_handler macros attributes", ("attr", 1)),
    ('"init_fn" = init', "fn h() -> String { a }", "Expected a valid ident", ("attr", 1)),
    ("= init", "fn h() -> String { a }", "Expected a valid ident", ("attr", 1)),
    ("(init_fn = init)", "fn h() -> String { a }", "Expected a valid ident", ("attr", 1)),
]

ATTR_PREFIX = "#[invocation_handler("


def write_cases():
    """The crate with every case; returns its path and each case's (attribute line, item line)."""
    BUILD.mkdir(parents=True, exist_ok=True)
    lines = ["use wembic_sdk_macro::invocation_handler;", "#[allow(dead_code)]", "fn a() {}"]
    where = []
    for i, (attr, item, _, _) in enumerate(CASES):
        lines.append(f"mod case_{i} {{")
        lines.append("use super::*;")
        lines.append(f"{ATTR_PREFIX}{attr})]" if attr is not None else "#[invocation_handler]")
        attr_line = len(lines)
        lines.append(item)
        where.append((attr_line, len(lines)))
        lines.append("}")
    src = BUILD / "macro_errors.rs"
    src.write_text("\n".join(lines) + "\n")
    return src, where


def rustc_errors(lib, src):
    """rustc's errors for the case crate, and any text that is not a diagnostic."""
    _, diags, other = rustc(["--edition", "2021", "--crate-type", "lib", "--emit=metadata",
                             "-o", str(BUILD / "macro_errors.rmeta"), "--extern", f"wembic_sdk_macro={lib}", str(src)])
    return errors(diags), other


def main():
    lib = build_macro("stable")
    src, where = write_cases()
    found, other = rustc_errors(lib, src)
    report = Report("macro errors")
    report.check("panicked" not in other and not any("panicked" in m for m, _, _ in found),
                 f"a panic from the macro: {other}")
    for i, (attr, item, message, at) in enumerate(CASES):
        attr_line, item_line = where[i]
        mine = [e for e in found if attr_line <= e[1] <= item_line]
        if at == "call-site":
            expected_at = (attr_line, 1)
        elif at[0] == "attr":
            expected_at = (attr_line, len(ATTR_PREFIX) + at[1])
        else:
            expected_at = (item_line, at[1])
        if message is None:  # the parser's own wording; only the place is fixed
            ok = len(mine) == 1 and (mine[0][1], mine[0][2]) == expected_at
        else:
            ok = mine == [(message, *expected_at)]
        report.check(ok, f"case {i} `{item}` with `{attr}`: expected {message!r} at {expected_at}, got {mine}")
    report.finish()


if __name__ == "__main__":
    sys.exit(main())

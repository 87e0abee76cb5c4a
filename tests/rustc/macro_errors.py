"""Every compile error of the macro (tests/support/compile_errors.txt)
through real rustc: its message, the line:column rustc reports, and that the
macro adds no second error.

All cases go into one crate, one module each, so one rustc run checks them
all; each module's lines are told apart by line number."""

import sys
from pathlib import Path

from common import BUILD, Report, build_macro, errors, rustc

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from compile_errors import read_cases  # noqa: E402

# (attribute arguments or None for a bare attribute, item on one line,
#  message or None, where: ("item", col) | ("attr", col) | "call-site")
CASES = read_cases()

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

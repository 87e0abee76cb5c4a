"""The C ABI boundary inside real rustc, through the fixture macros of
tests/fixtures/boundary: echoed code compiles and runs, diagnostics inside it
point at the user's own line:column, a C++ exception is a normal error, and
deep nesting does not overflow anything of ours.

usage: boundary_check.py <fixture .so> <work dir> [rustc command...]
"""

import os
import subprocess
import sys
from pathlib import Path

from common import diagnostics, primary_spans

HERE = Path(__file__).resolve().parent

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL boundary: {what}")


def rustc(rustc_cmd, fixture, source, output, extra=(), env=None):
    cmd = [*rustc_cmd, "--edition", "2021", "--error-format=json", "--extern", f"boundary={fixture}",
           "-o", str(output), *extra, str(source)]
    return subprocess.run(cmd, capture_output=True, text=True, env=env)


def position(text, needle):
    """1-based (line, column) of the first occurrence of needle."""
    at = text.index(needle)
    line = text.count("\n", 0, at) + 1
    return line, at - (text.rfind("\n", 0, at) + 1) + 1


def run_echo(rustc_cmd, fixture, work):
    out = rustc(rustc_cmd, fixture, HERE / "boundary_echo.rs", work / "boundary_echo")
    diags, other = diagnostics(out.stderr)
    errors = [d["rendered"] for d in diags if d.get("level") == "error"]
    check(out.returncode == 0, "boundary_echo.rs compiles:\n" + "".join(errors) + other)
    if out.returncode == 0:
        run = subprocess.run([str(work / "boundary_echo")], capture_output=True, text=True)
        check(run.returncode == 0 and run.stdout.strip() == "echo ok",
              f"echoed program runs: {run.stdout}{run.stderr}")


def run_errors(rustc_cmd, fixture, work):
    source = HERE / "boundary_errors.rs"
    text = source.read_text()
    out = rustc(rustc_cmd, fixture, source, work / "boundary_errors")
    diags, other = diagnostics(out.stderr)
    found = []
    for d in diags:
        if d.get("level") != "error" or d["message"].startswith("aborting due to"):
            continue
        primary = primary_spans(d)
        where = (primary[0]["line_start"], primary[0]["column_start"]) if primary else (0, 0)
        found.append((d["message"], where, " ".join(c["message"] for c in d["children"])))

    expected = [
        # Type errors inside echoed code point at the user's token.
        ("mismatched types", position(text, '"not a number"'), ""),
        ("mismatched types", position(text, "'c'"), ""),
        # A compile error built by the core (Literal::string, element span,
        # the span-location round trip) lands on the item's first token.
        ("echo: error requested", position(text, "/// The compile error"), ""),
        # The C++ exception comes out as a panic with its message.
        ("custom attribute panicked", position(text, "#[throws]"), "wembic test: exception thrown on purpose"),
    ]
    for message, where, child in expected:
        hit = [f for f in found if f[0] == message and f[1] == where and child in f[2]]
        check(hit, f"error {message!r} at {where[0]}:{where[1]} ({child}); rustc said {found}")
    check(len(found) == len(expected), f"exactly the planted errors; rustc said {found}")
    # A foreign exception or an abort would kill rustc by a signal or exit 101
    # with no diagnostic; a failed expansion is an ordinary error exit.
    check(out.returncode == 1, f"rustc exits 1 on the planted errors, got {out.returncode}")
    for bad in ("foreign exception", "Aborted", "core dumped", "overflowed its stack", "terminate called"):
        check(bad not in other and bad not in out.stderr, f"no {bad!r} in rustc's output")


def run_deep(rustc_cmd, fixture, work):
    depth = 100_000
    body = "(" * depth + "1" + ")" * depth
    source = work / "boundary_deep.rs"
    source.write_text(
        "use boundary::echo;\n"
        f"#[echo] fn plain() -> i32 {{ {body} }}\n"
        f"#[echo(fresh)] fn fresh() -> i32 {{ {body} }}\n"
        'fn main() { assert_eq!(plain() + fresh(), 2); println!("deep ok"); }\n'
    )
    # rustc's own parser needs the room at this depth; our side recurses nowhere.
    env = dict(os.environ, RUST_MIN_STACK=str(4 << 30))
    out = rustc(rustc_cmd, fixture, source, work / "boundary_deep", ["-A", "unused_parens"], env)
    diags, other = diagnostics(out.stderr)
    check(out.returncode == 0, f"{depth} nested groups compile: {[d['message'] for d in diags]} {other[-2000:]}")
    if out.returncode == 0:
        run = subprocess.run([str(work / "boundary_deep")], capture_output=True, text=True)
        check(run.stdout.strip() == "deep ok", f"deep program runs: {run.stdout}{run.stderr}")


def main():
    fixture = Path(sys.argv[1]).resolve()
    work = Path(sys.argv[2]).resolve()
    rustc_cmd = sys.argv[3:] or ["rustc"]
    work.mkdir(parents=True, exist_ok=True)
    run_echo(rustc_cmd, fixture, work)
    run_errors(rustc_cmd, fixture, work)
    run_deep(rustc_cmd, fixture, work)
    print(f"boundary: {'FAILED' if failures else 'ok'} ({len(failures)} failure(s))")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

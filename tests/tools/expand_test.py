"""wembic-expand: the worked examples print exactly the expected code, the
token form shows spacing and spans, and every diagnostic points at the same
line:column as rustc's own report of the same crate."""

import re
import resource
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "rustc"))

from common import ROOT, Report, build_macro  # noqa: E402
import macro_errors  # noqa: E402


def build_tool():
    # The core's release build, shared with the lexer and corpus suites.
    build = ROOT / "build" / "suite-release"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DWEMBIC_TESTS=OFF"], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(build), "--target", "wembic-expand"], check=True, capture_output=True)
    return build / "wembic-expand"


def run(tool, *args, stdin=None):
    return subprocess.run([str(tool), *args], input=stdin, capture_output=True, text=True)


def big_file_part(k):
    """About 2,000 tokens of handlers in modules, at the top level and on one
    long line, with non-ASCII text in literals and comments."""
    out = []
    for i in range(20):
        n = f"{k}_{i}"
        out.append(f"mod m{n} {{\n    // é {n}\n    #[invocation_handler]\n"
                   f"    fn h(input: String) -> String {{ format!(\"ü{{}}\", input) }}\n}}\n")
        out.append(f"#[invocation_handler(init_fn = init)] fn t{n}(d: Vec<u8>) -> Vec<u8> {{ d }} "
                   f"/* ß */ fn after{n}() {{ let _ = [(), (), ()]; }}\n")
    return "".join(out)


MODES = ([], ["--tokens"], ["--lex"])


def run_bytes(tool, *args, stdin=b"", limit=None, stdout=subprocess.PIPE):
    """The tool on bytes, with its address space limited to `limit` bytes."""
    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return subprocess.run([str(tool), *args], input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          preexec_fn=cap if limit else None)


def shifted(lines, by):
    """Token lines with their line numbers moved down by `by`."""
    return [re.sub(r"@(\d+):", lambda m: "@%d:" % (int(m.group(1)) + by), t) for t in lines]


def check_failures(tool, report):
    """Each failure is one message with the system's reason and a status of
    2, however much input is left: a full disk stops the tool at once."""
    fixture = str(HERE / "greeting.rs")
    with open("/dev/full", "wb") as full:
        for mode in [*MODES, ["--help"]]:
            out = subprocess.run([str(tool), *mode, fixture], stdout=full, stderr=subprocess.PIPE, text=True)
            report.check(out.returncode == 2 and out.stderr == "wembic-expand: cannot write output: "
                         "No space left on device\n", f"{mode} to /dev/full: {out.returncode} {out.stderr!r}")
        for mode in MODES:
            # Input without end: only a write checked as it happens ends it.
            endless = subprocess.Popen(["yes", "fn f() { let x = [1, 2, 3]; }"], stdout=subprocess.PIPE)
            try:
                out = subprocess.run([str(tool), *mode, "-"], stdin=endless.stdout, stdout=full,
                                     stderr=subprocess.PIPE, text=True, timeout=60)
                status = out.returncode, out.stderr.count("\n")
            except subprocess.TimeoutExpired:
                status = "still reading after a failed write", 0
            finally:
                endless.kill()
                endless.wait()
            report.check(status == (2, 1), f"{mode} of endless input to /dev/full: {status}")
    with tempfile.TemporaryDirectory() as tmp:
        write_only = Path(tmp) / "write-only"
        write_only.touch()
        with open(write_only, "wb") as stdin:
            unreadable = subprocess.run([str(tool), "-"], stdin=stdin, capture_output=True, text=True)
        for out, message in [
            (run(tool, "/nonexistent/x.rs"), "cannot open /nonexistent/x.rs: No such file or directory"),
            (run(tool, tmp), f"cannot read {tmp}: Is a directory"),
            (unreadable, "cannot read standard input: Bad file descriptor"),
        ]:
            report.check(out.returncode == 2 and out.stderr == f"wembic-expand: {message}\n",
                         f"expected `{message}`, got {out.returncode} {out.stderr!r}")
    # Out of memory: a handler is held whole to be parsed, and a doc comment
    # whole to be made a literal, so neither fits in a small address space.
    body = "".join(f"    let v{i} = [{i}, {i} + 1, {i} * 2];\n" for i in range(400000))
    large = (f"#[invocation_handler]\nfn h(input: String) -> String {{\n{body}    input\n}}\n"
             "/** " + "a long doc comment\n" * 4000000 + "*/\nfn f() {}\n").encode()
    for mode in MODES:
        out = run_bytes(tool, *mode, "-", stdin=large, limit=128 << 20, stdout=subprocess.DEVNULL)
        report.check(out.returncode == 1 and out.stderr == b"wembic-expand: out of memory\n",
                     f"{mode} out of memory: {out.returncode} {out.stderr[-300:]!r}")


def check_escapes(tool, report):
    """A source line echoed in a diagnostic shows what would act on a
    terminal escaped, with the carets under what they point at."""
    for raw, shown in [(b"\x1b[31m", r"\u{1b}[31m"), (b"\x07", r"\u{7}"), (b"\x7f", r"\u{7f}"),
                       (b"\xc2\x85", r"\u{85}"), (b"\xe2\x80\xae", r"\u{202e}"), (b"\xff", r"\xff")]:
        # The error is the backtick after the string, or the byte that is
        # not UTF-8 itself.
        out = run_bytes(tool, "-", stdin=b'fn f() {}\nfn g() { "' + raw + b'" ` }\n')
        lines = out.stderr.decode("utf-8", "replace").splitlines()
        echo = 'fn g() { "' + shown + '" ` }'
        at = echo.index(shown if raw == b"\xff" else "`")
        carets = " " * at + "^" * (len(shown) if raw == b"\xff" else 1)
        report.check(out.returncode == 1 and all(b >= 0x20 or b == 0x0a for b in out.stderr) and
                     "2 | " + echo in lines and "  | " + carets in lines, f"{raw!r} shown as {lines}")


def check_long_groups(tool, report):
    """A group too long for one piece is read piece by piece inside it: the
    file expands as if the group were not there, handlers in it included,
    and a handler too long for a piece is still expanded whole."""
    inner = "".join(big_file_part(k) for k in range(150))
    assert len(inner) > 600_000, "the group must be far longer than a piece"
    for opening, closing in [("mod m {\n", "}\n"), ("mod a { mod b {\n", "} }\n"),
                             ("const T: &[u8] = &[\n", "];\n" + inner)]:
        wrapped = opening + inner + closing
        plain = run(tool, "-", stdin=inner)
        whole = run(tool, "-", stdin=wrapped)
        expected = opening + plain.stdout + closing.replace(inner, plain.stdout)
        report.check(plain.returncode == 0 and whole.returncode == 0 and whole.stdout == expected,
                     f"source form inside {opening!r} differs")
        if opening.startswith("mod m"):
            for mode in (["--tokens"], ["--lex"]):
                plain_lines = run(tool, *mode, "-", stdin=inner).stdout.splitlines()
                lines = run(tool, *mode, "-", stdin=wrapped).stdout.splitlines()
                report.check(lines == ["ident mod @1:1", "ident m @1:5", "open { @1:7",
                                       *shifted(plain_lines, 1), "close } @%d:1" % (inner.count("\n") + 2)],
                             f"{mode} inside a long module differs")
    # A long handler body is parsed whole, and copied as it stands.
    body = "".join(f"    let v{i} = [{i}, 2, 3];\n" for i in range(30000))
    handler = "mod m {\n#[invocation_handler]\nfn h(input: String) -> String {\n%s    input\n}\n}\n"
    long, short = run(tool, "-", stdin=handler % body), run(tool, "-", stdin=handler % "")
    report.check(long.returncode == 0 and long.stdout.replace(body, "") == short.stdout,
                 f"a long handler expands otherwise: {long.stderr[:300]}")
    # Errors inside a long group are found where the whole file puts them.
    for text, message, where, echo in [
        ("mod m {\n" + inner, "unclosed delimiter: `{`", "1:7", "1 | mod m {"),
        ("mod m { // \x1b\n" + inner, "unclosed delimiter: `{`", "1:7", "1 | mod m { // \\u{1b}"),
        ("mod m {\n" + inner + ")\n", "mismatched closing delimiter: `)`", f"{inner.count(chr(10)) + 2}:1", ")"),
    ]:
        out = run(tool, "-", stdin=text)
        report.check(out.returncode == 1 and out.stderr.startswith(f"error: {message}\n") and
                     f"--> <stdin>:{where}\n" in out.stderr and f"{echo}\n" in out.stderr,
                     f"`{message}` in a long group: {out.stderr[:300]!r}")


def check_memory(tool, report):
    """Peak memory follows the longest thing a piece must hold, never the
    file: each shape runs in three times its size plus a fixed base."""
    fn = "fn item_%d(x: u32) -> u32 { let y = x * 2 + 1; if y > 3 { y - 1 } else { y } }\n"
    items = "".join(fn % i for i in range(300000))
    for name, text in [("one long module", "mod m {\n" + items + "}\n"),
                       ("one long comment", "/*" + "a comment line\n" * 2000000 + "*/\n"),
                       ("many items", items),
                       ("one long table", "const T: [u32; 3000000] = [" + "1, " * 3000000 + "];\n")]:
        data = text.encode()
        for mode in MODES:
            out = run_bytes(tool, *mode, "-", stdin=data, limit=3 * len(data) + (64 << 20),
                            stdout=subprocess.DEVNULL)
            report.check(out.returncode == 0, f"{name} ({len(data) >> 20} MB), {mode}: {out.stderr[-200:]!r}")


def main():
    tool = build_tool()
    report = Report("wembic-expand")
    check_failures(tool, report)
    check_escapes(tool, report)
    check_long_groups(tool, report)
    check_memory(tool, report)

    for name in ("greeting", "checksum"):
        out = run(tool, str(HERE / f"{name}.rs"))
        expected = (HERE / f"{name}.expanded.rs").read_text()
        report.check(out.returncode == 0 and out.stdout == expected, f"{name}: got\n{out.stdout}{out.stderr}")

    tokens = run(tool, "--tokens", str(HERE / "greeting.rs")).stdout.splitlines()
    for line in ["ident greeting @2:4", "punct - joint @call-site", "punct > alone @call-site",
                 'literal "Putting result string to memory has failed" @call-site', "close } @4:1"]:
        report.check(line in tokens, f"--tokens lacks `{line}`")
    report.check(not any("invocation_handler" in t for t in tokens), "--tokens still holds the attribute")

    # Exit statuses: usage and I/O errors 2, compile and lex errors 1.
    report.check(run(tool).returncode == 2, "no arguments")
    report.check(run(tool, "--bogus", "x.rs").returncode == 2, "unknown option")
    report.check("usage" in run(tool, "--help").stdout, "--help")
    lexed = run(tool, "-", stdin='fn f() { "open }\n')
    report.check(lexed.returncode == 1 and "--> <stdin>:1:10" in lexed.stderr, f"lex error: {lexed.stderr}")

    # A file far larger than one piece (it is read, lexed and printed piece by
    # piece) prints what its parts print one by one; long lines, non-ASCII
    # text and handlers at the top level and in modules included. A compile
    # error far into it is reported at its own line.
    parts = [big_file_part(k) for k in range(40)]
    whole = run(tool, "-", stdin="".join(parts))
    one_by_one = [run(tool, "-", stdin=part) for part in parts]
    report.check(whole.returncode == 0 and all(p.returncode == 0 for p in one_by_one) and
                 whole.stdout == "".join(p.stdout for p in one_by_one), "a large file differs from its parts")
    tokens = run(tool, "--tokens", "-", stdin="".join(parts)).stdout.splitlines()
    last_line = "".join(parts).split("\n")[-2]
    last_close = "close } @%d:%d" % ("".join(parts).count("\n"), len(last_line))
    report.check(tokens[-1] == last_close, f"--tokens ends with {tokens[-1]!r}, not {last_close!r}")
    bad = "".join(parts) + "#[invocation_handler]\nfn late(input: u32) -> String { String::new() }\n"
    late = run(tool, "-", stdin=bad)
    line = bad.count("\n")
    report.check(late.returncode == 1 and f"--> <stdin>:{line}:" in late.stderr, f"late error: {late.stderr[-300:]}")

    # A handler of the same shape as one before it (the same kinds, init flag
    # and indentation) is printed from the earlier one's layout with its own
    # names: it must read as it does when it comes first.
    shapes = ["#[invocation_handler(init_fn = setup)]\nfn first(input: String) -> String { input }\n",
              "#[invocation_handler(init_fn = r#start)]\nfn r#second(input: String) -> String { input }\n",
              "mod m {\n    #[invocation_handler]\n    fn third(d: Vec<u8>) -> Vec<u8> { d }\n}\n",
              "mod n {\n    #[invocation_handler]\n    fn fourth_name(d: Vec<u8>) -> Vec<u8> { d }\n}\n",
              "#[invocation_handler]\nfn fifth(d: Vec<u8>) -> Vec<u8> { d }\n",
              # Names that are keywords where a name may stand have a kind of their own.
              "#[invocation_handler(init_fn = union)]\nfn union(input: String) -> String { input }\n",
              "#[invocation_handler(init_fn = auto)]\nfn sixth(input: String) -> String { input }\n"]
    alone = [run(tool, "-", stdin=part).stdout for part in shapes]
    together = run(tool, "-", stdin="".join(shapes)).stdout
    report.check(together == "".join(alone), f"handlers of one shape print differently together:\n{together}")

    # Every diagnostic where rustc puts it.
    lib = build_macro("stable")
    src, _ = macro_errors.write_cases()
    rustc_found, _ = macro_errors.rustc_errors(lib, src)
    out = run(tool, str(src))
    ours = []
    for message, where in re.findall(r"^error: (.*)\n\s*--> .*?:(\d+:\d+)$", out.stderr, re.M):
        line, col = where.split(":")
        ours.append((message, int(line), int(col)))
    report.check(out.returncode == 1, "exit status 1 after compile errors")
    report.check(sorted(ours) == sorted(rustc_found),
                 f"diagnostics differ from rustc's:\n only ours {sorted(set(ours) - set(rustc_found))}\n"
                 f" only rustc's {sorted(set(rustc_found) - set(ours))}")
    report.finish()


if __name__ == "__main__":
    main()

"""wembic-expand: the worked examples print exactly the expected code, the
token form shows spacing and spans, and every diagnostic points at the same
line:column as rustc's own report of the same crate."""

import re
import subprocess
import sys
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


def main():
    tool = build_tool()
    report = Report("wembic-expand")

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
    report.check(run(tool, "/nonexistent.rs").returncode == 2, "missing file")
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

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
    build = ROOT / "build" / "suite-tools"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DWEMBIC_TESTS=OFF"], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(build), "--target", "wembic-expand"], check=True, capture_output=True)
    return build / "wembic-expand"


def run(tool, *args, stdin=None):
    return subprocess.run([str(tool), *args], input=stdin, capture_output=True, text=True)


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

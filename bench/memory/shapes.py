#!/usr/bin/env python3
"""Peak resident memory of wembic-expand on files of one shape each, in every
output form, against the file's size (GNU time's maximum resident set).

  bench/memory/shapes.py BINARY [--scale S]

BINARY is a wembic-expand build (build/tool/wembic-expand, say); S scales
every file (1.0: a 60 MB module, a 200 MB comment and doc comment, 209 MB of
items, a 60 MB table). Prints a Markdown table; fails on no figure.
"""

import argparse
import os
import subprocess
import sys
import tempfile

ITEM = "fn item_%d(x: u32) -> u32 { let y = x * 2 + 1; if y > 3 { y - 1 } else { y } }\n"
LINE = "a comment line with some words in it\n"


def items(size, indent=""):
    out, total, i = [], 0, 0
    while total < size:
        out.append(indent + ITEM % i)
        total += len(out[-1])
        i += 1
    return "".join(out)


def shapes(scale):
    mb = int(1_000_000 * scale)
    yield "one module of items", "mod m {\n" + items(60 * mb, "    ") + "}\n"
    yield "one comment", "/*" + LINE * (200 * mb // len(LINE)) + "*/\nfn f() {}\n"
    yield "one doc comment", "/**" + LINE * (200 * mb // len(LINE)) + "*/\nfn f() {}\n"
    yield "items at the top level", items(209 * mb)
    yield "one table", "const T: [u32; N] = [" + "12345, " * (60 * mb // 7) + "];\n"


def peak_kib(cmd):
    with open(os.devnull, "w") as null:
        p = subprocess.run(["/usr/bin/time", "-f", "%M", *cmd], stdout=null, stderr=subprocess.PIPE, text=True)
    if p.returncode != 0:
        sys.exit(f"shapes: {' '.join(cmd)} failed: {p.stderr[-500:]}")
    return int(p.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    print("| shape | bytes | source | `--tokens` | `--lex` | worst ÷ file |")
    print("|---|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in shapes(args.scale):
            path = os.path.join(tmp, "shape.rs")
            with open(path, "w") as f:
                f.write(text)
            size = len(text.encode())
            del text
            peaks = [peak_kib([args.binary, *mode, path]) for mode in ([], ["--tokens"], ["--lex"])]
            cells = " | ".join(f"{p / 1024:.1f} MiB" for p in peaks)
            print(f"| {name} | {size:,} | {cells} | {max(peaks) * 1024 / size:.2f}× |", flush=True)


if __name__ == "__main__":
    main()

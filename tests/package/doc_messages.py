#!/usr/bin/env python3
"""The attribute's documentation lists the compile errors users meet, word for
word: its table holds exactly the messages of the macro (string literals in
src/) that the compile-error cases check through rustc, each once.

    doc_messages.py REPO_ROOT
"""
import re
import sys
from pathlib import Path

# A C++ string literal, followed by any literals adjacent to it.
LITERALS = re.compile(r'"((?:[^"\\\n]|\\.)*)"((?:\s*"(?:[^"\\\n]|\\.)*")*)')


def cpp_literals(root):
    found = set()
    for path in sorted((root / "src").glob("*.cpp")):
        for m in LITERALS.finditer(path.read_text()):
            found.add(m.group(1) + "".join(re.findall(r'"((?:[^"\\\n]|\\.)*)"', m.group(2))))
    return found


def checked_messages(root):
    text = (root / "tests/support/compile_errors.txt").read_text()
    return {line[len("error:"):].strip() for line in text.splitlines() if line.startswith("error:")}


# A table row of the attribute's doc: its first cell is the message as a code
# span, `text` or `` text with `backticks` ``.
ROW = re.compile(r"^/// \| (`+) ?(.*?) ?\1 \|")


def documented(root):
    text = (root / "host/shim/lib.rs").read_text()
    doc = text[text.index("/// # Compile errors"):text.index("#[proc_macro_attribute]")]
    return [m.group(2) for m in map(ROW.match, doc.splitlines()) if m]


def main():
    root = Path(sys.argv[1])
    listed = documented(root)
    expected = checked_messages(root) & cpp_literals(root)
    problems = []
    if not listed:
        problems.append("no message table in the attribute's documentation")
    problems += [f"listed twice: {m}" for m in sorted({m for m in listed if listed.count(m) > 1})]
    problems += [f"documented but not the macro's: {m}" for m in sorted(set(listed) - expected)]
    problems += [f"the macro's, checked, not documented: {m}" for m in sorted(expected - set(listed))]
    for p in problems:
        print(f"FAIL doc messages: {p}")
    if problems:
        return 1
    print(f"doc messages: the attribute's documentation lists the macro's {len(listed)} messages")
    return 0


if __name__ == "__main__":
    sys.exit(main())

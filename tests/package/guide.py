#!/usr/bin/env python3
"""Replays one section of a Markdown guide as a reader would, in one shell.

    guide.py FILE HEADING --dir DIR [--as PLACEHOLDER=PATH ...]

In the section under HEADING (up to the next heading):
- a `console` block is a session: each `$ ` line is a command (a line ending
  in `\\` continues it), the lines up to the next command its output;
- any other code block whose lead-in ends by naming a file ("... `src/lib.rs`:")
  is that file's text, written where the shell stands.
Commands run in order from DIR in one bash, so `cd` carries over. Each must
exit 0, unless the guide's next command is `echo $?` (which then shows the
status), and print what the guide shows: a `...` line stands for any lines,
durations ("in 5.74s") and thread ids ("thread 'main' (29999)") are not
compared, nor the order of cargo's "Compiling" lines, and PATH in the output
reads as PLACEHOLDER. Fails when the section holds no command.
"""
import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

FENCE = re.compile(r"^```(\w*)")
NAMED_FILE = re.compile(r"`([\w./-]+)`:\s*$")
MARK = "@@guide-step@@"
# Settings a reader's fresh shell does not have, which change what the
# commands build or print.
READER_UNSET = {"RUST_BACKTRACE", "RUSTC", "RUSTFLAGS", "CARGO_TARGET_DIR", "CARGO_BUILD_TARGET", "WEMBIC_CXX_CACHE"}


def section_lines(text, heading):
    lines = text.splitlines()
    # Headings outside code blocks: a shell comment in a block is none.
    headings, fenced = [], False
    for i, line in enumerate(lines):
        if FENCE.match(line.strip()):
            fenced = not fenced
        elif not fenced and re.match(r"#+ ", line):
            headings.append(i)
    starts = [i for i in headings if lines[i].lstrip("#").strip() == heading]
    if len(starts) != 1:
        sys.exit(f"FAIL guide: {len(starts)} headings named {heading!r}")
    end = next((i for i in headings if i > starts[0]), len(lines))
    return lines[starts[0] + 1:end]


def steps(lines):
    """Yields ("file", name, text) and ("run", command, expected lines)."""
    prose = []
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i].strip())
        if not fence:
            prose.append(lines[i])
            i += 1
            continue
        indent = lines[i][:len(lines[i]) - len(lines[i].lstrip())]
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith("```"):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i].strip())
            i += 1
        i += 1
        if fence.group(1) == "console":
            yield from session(body)
        else:
            named = NAMED_FILE.search(" ".join(line.strip() for line in prose))
            if named:
                yield ("file", named.group(1), "\n".join(body) + "\n")
        prose = []


def session(body):
    command, expected = None, []
    for line in body:
        if command is not None and command.endswith("\\"):
            command = command[:-1] + "\n" + line
        elif line.startswith("$ "):
            if command is not None:
                yield ("run", command, expected)
            command, expected = line[2:], []
        elif command is not None:
            expected.append(line)
    if command is not None:
        yield ("run", command, expected)


def script(all_steps):
    parts = ["set -o pipefail"]
    for n, step in enumerate(all_steps):
        if step[0] == "file":
            parts.append(f"mkdir -p \"$(dirname '{step[1]}')\" && cat > '{step[1]}' <<'GUIDE_TEXT'\n{step[2]}GUIDE_TEXT")
        else:
            # The mark keeps the command's status for a following `echo $?`.
            parts.append(f"{{ {step[1]}\n}} 2>&1\nguide_rc=$?; printf '{MARK} {n} %s\\n' $guide_rc; (exit $guide_rc)")
    return "\n".join(parts) + "\n"


# What differs from run to run.
VOLATILE = [
    (re.compile(r"\bin \d+(\.\d+)?s\b"), "in <time>"),
    (re.compile(r"^(thread '[^']*') \(\d+\)"), r"\1 (<id>)"),
]


def normalise(lines, placeholders):
    out = []
    for line in lines:
        for placeholder, path in placeholders:
            line = line.replace(path, placeholder)
        for pattern, replacement in VOLATILE:
            line = pattern.sub(replacement, line)
        out.append(line.rstrip())
    # cargo starts independent crates in either order.
    i = 0
    while i < len(out):
        j = i
        while j < len(out) and out[j].lstrip().startswith("Compiling "):
            j += 1
        out[i:j] = sorted(out[i:j])
        i = max(j, i + 1)
    return out


def matches(expected, actual):
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and expected[0] == actual[0] and matches(expected[1:], actual[1:])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("heading")
    ap.add_argument("--dir", required=True)
    ap.add_argument("--as", dest="placeholders", action="append", default=[])
    args = ap.parse_args()
    placeholders = [tuple(p.split("=", 1)) for p in args.placeholders]
    all_steps = list(steps(section_lines(Path(args.file).read_text(), args.heading)))
    runs = [n for n, step in enumerate(all_steps) if step[0] == "run"]
    if not runs:
        sys.exit(f"FAIL guide: no command under {args.heading!r} in {args.file}")
    env = {k: v for k, v in os.environ.items() if k not in READER_UNSET}
    proc = subprocess.run(["bash"], input=script(all_steps), cwd=args.dir, env=env, capture_output=True, text=True)
    outputs, pending = {}, []
    for line in proc.stdout.splitlines():
        if line.startswith(MARK):
            _, n, rc = line.split()
            outputs[int(n)] = (int(rc), pending)
            pending = []
        else:
            pending.append(line)
    failed = 0
    for k, n in enumerate(runs):
        command, expected = all_steps[n][1], all_steps[n][2]
        status_shown = k + 1 < len(runs) and all_steps[runs[k + 1]][1].strip() == "echo $?"
        if n not in outputs:
            print(f"FAIL guide: `{command}` never ran (the shell stopped: {proc.stderr.strip()})")
            return 1
        rc, lines = outputs[n]
        want, got = normalise(expected, placeholders), normalise(lines, placeholders)
        if (rc != 0 and not status_shown) or not matches(want, got):
            failed += 1
            print(f"FAIL guide: `{command}` exited {rc}; the guide shows:")
            print("\n".join("    " + line for line in want))
            print("  it printed:")
            print("\n".join("    " + line for line in got))
    if failed:
        return 1
    print(f"guide: {args.file}, {args.heading!r}: {len(runs)} commands ran as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())

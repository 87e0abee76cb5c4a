"""Syntax at the edges of the grammar (tests/rustc/syntax_forms.txt, whose
opening comment gives the format) through rustc: each form's verdict from
rustc's own parser, then the form inside a handler body compiled with the
macro, run where it runs, and rejected with the macro's own error where
rustc's parser rejects it.

Nightly is part of the test, not an option: without it the run fails."""

import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from common import BUILD, COMPARING_MAIN, RESPONSE_MEMORY, ROOT, Report, build_macro, errors, primary_spans, rustc

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from compile_errors import read_blocks  # noqa: E402

FORMS_FILE = Path(__file__).resolve().parent / "syntax_forms.txt"
KEYS = ("form", "toolchain", "edition", "features", "items", "body", "expect")
EXPECTS = ("runs", "compiles", "rejected")
WORK = BUILD / "syntax-forms"


def read_forms(path=FORMS_FILE):
    forms = []
    for line_no, block in read_blocks(path, KEYS):
        missing = [k for k in ("form", "toolchain", "body", "expect") if k not in block]
        if missing or block["expect"] not in EXPECTS or block["toolchain"] not in ("stable", "nightly"):
            raise SystemExit(f"{path}:{line_no}: a form needs form, toolchain, body and expect lines: {block}")
        block.setdefault("edition", "2021")
        block["features"] = [f.strip() for f in block.get("features", "").split(",") if f.strip()]
        block.setdefault("items", "")
        forms.append(block)
    return forms


def our_messages():
    """The parser's messages (syntax/messages.h); its composed ones all
    start "expected "."""
    text = (ROOT / "syntax" / "messages.h").read_text()
    namespace = text[text.index("namespace wembic::syntax::detail::msg {"):text.index("}  // namespace")]
    return set(re.findall(r'=\s*"((?:[^"\\]|\\.)*)"', namespace, re.S))


MESSAGES = our_messages()


def ours(diag):
    """Whether an error is the macro's: one of the parser's messages, given
    as a bare compile_error!, where rustc's own parse errors carry a label,
    a note, a help or a code."""
    message = diag.get("message", "")
    spans = primary_spans(diag)
    return (diag.get("level") == "error" and (message in MESSAGES or message.startswith("expected ")) and
            not diag.get("children") and not diag.get("code") and all(s.get("label") is None for s in spans))


def source(form, attr, plain):
    """The crate for a form: the handler (the attribute line blank when
    `attr` is false, so lines stay where they were), and the plain function
    and main when `plain`. Also the handler's first and last line."""
    head = [f"#![feature({', '.join(form['features'])})]"] if form["features"] else []
    head += ["#![allow(unused, dead_code, incomplete_features, unused_unsafe)]", "extern crate wembic_sdk_macro;",
             RESPONSE_MEMORY, form["items"]]
    first = sum(part.count("\n") + 1 for part in head) + 1
    handler = ["#[wembic_sdk_macro::invocation_handler]" if attr else "", "fn h() -> String {", form["body"], "}"]
    tail = ["fn plain() -> String {", form["body"], "}", COMPARING_MAIN] if plain else []
    return "\n".join(head + handler + tail) + "\n", (first, first + len(handler) - 1)


def compile_crate(form, lib, name, text, run):
    src = WORK / f"{name}.rs"
    src.write_text(text)
    out = WORK / name
    args = ["--edition", form["edition"], "--extern", f"wembic_sdk_macro={lib}"]
    args += ["-o", str(out)] if run else ["--crate-type", "lib", "--emit=metadata", "-o", str(out) + ".rmeta"]
    code, diags, other = rustc(args + [str(src)], rustc_cmd=("rustc", f"+{form['toolchain']}"), cwd=WORK)
    return code, diags, other, out


def parser_accepts(form, n):
    """rustc's parser alone on the plain function: nightly's, or stable's
    (its -Z flag allowed for this one run)."""
    src = WORK / f"parse_{n}.rs"
    src.write_text(f"{form['items']}\nfn plain() -> String {{\n{form['body']}\n}}\n")
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    out = subprocess.run(["rustc", f"+{form['toolchain']}", "-Zparse-crate-root-only", "--edition", form["edition"],
                          "--crate-type", "lib", str(src)], capture_output=True, text=True, env=env, cwd=WORK)
    return out.returncode == 0, out.stderr


def check(form, n, libs):
    """A list of faults, empty when the form behaves."""
    lib = libs[form["toolchain"]]
    accepted, parse_errors = parser_accepts(form, n)
    if accepted != (form["expect"] != "rejected"):
        return [f"rustc's parser {'accepts' if accepted else 'rejects'} it: {parse_errors.strip()[:300]}"]
    if form["expect"] == "runs":
        text, _ = source(form, True, True)
        code, diags, other, exe = compile_crate(form, lib, f"form_{n}", text, True)
        if code != 0:
            return [f"does not build: {errors(diags)} {other}"]
        run = subprocess.run([str(exe)], capture_output=True, text=True)
        lines = run.stdout.splitlines()
        if run.returncode != 0 or len(lines) != 2 or lines[0][len("handler "):] != lines[1][len("plain "):]:
            return [f"handler and plain function differ: {lines} (exit {run.returncode}, {run.stderr.strip()})"]
        return []
    if form["expect"] == "compiles":
        found = []
        for attr in (False, True):
            text, _ = source(form, attr, False)
            _, diags, _, _ = compile_crate(form, lib, f"form_{n}_{int(attr)}", text, False)
            found.append(errors(diags))
        return [] if found[0] == found[1] else [f"errors without the attribute {found[0]}, with it {found[1]}"]
    text, (first, last) = source(form, True, False)
    _, diags, other, _ = compile_crate(form, lib, f"form_{n}", text, False)
    mine = [d for d in diags if ours(d) and all(first <= s["line_start"] <= last for s in primary_spans(d))]
    if len(mine) != 1:
        return [f"expected one error of the macro's, got {[(d['message'], d.get('code')) for d in diags]} {other}"]
    return []


def main():
    report = Report("syntax forms")
    version = subprocess.run(["rustc", "+nightly", "--version"], capture_output=True, text=True)
    if version.returncode != 0:
        report.check(False, f"no nightly rustc: the gated forms need one ({version.stderr.strip()})")
        report.finish()
    WORK.mkdir(parents=True, exist_ok=True)
    forms = read_forms()
    libs = {toolchain: build_macro(toolchain) for toolchain in ("stable", "nightly")}
    with ThreadPoolExecutor() as pool:
        results = list(pool.map(lambda nf: check(nf[1], nf[0], libs), enumerate(forms)))
    for form, faults in zip(forms, results):
        report.check(not faults, f"{form['form']} ({form['toolchain']}, {form['expect']}): {'; '.join(faults)}")
    report.finish()


if __name__ == "__main__":
    sys.exit(main())

"""Handlers written through macro_rules! compute what the same body computes
without the attribute. Each case expands one macro that writes the body
twice, once as the handler and once as a plain function; the program calls
the generated `invoke` natively and prints both answers, which must agree.
A fragment that lost its grouping on the way through the macro (`$x * 2`
with `$x` = `1 + 2` read as `1 + 2 * 2`) gives another answer or no
program at all. Stable and nightly both, as they hand fragments to a proc
macro in different forms."""

import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from common import BUILD, COMPARING_MAIN, RESPONSE_MEMORY, Report, build_macro, errors, have_nightly, rustc

PRELUDE = r'''
extern crate wembic_sdk_macro;
use wembic_sdk_macro::invocation_handler;
''' + RESPONSE_MEMORY + r'''
// A type whose operators give answers of other types, so that a lost
// grouping shows as another answer rather than a type error only.
#[derive(Debug, Clone, Copy)]
pub struct W(pub i64);
impl std::ops::Add for W { type Output = W; fn add(self, o: W) -> W { W(self.0 + o.0) } }
impl std::ops::Add<i64> for W { type Output = W; fn add(self, o: i64) -> W { W(self.0 + 100 * o) } }
impl std::ops::Neg for W { type Output = Option<i64>; fn neg(self) -> Option<i64> { Some(-self.0) } }
impl std::ops::Index<usize> for W { type Output = i64; fn index(&self, _: usize) -> &i64 { &self.0 } }
impl W { pub fn get(self) -> i64 { self.0 } }
// Places the fragments name: a local of the macro's body would be another
// name than the caller's (hygiene).
pub static mut A: i64 = 0;
pub const FIVE: i64 = 5;
'''

# (name, fragment kind, fragment, expression with `$x`). The handler keeps
# the expression in a `let`, out of any macro call (whose arguments come
# back as written); every fragment is one whose grouping decides the answer.
CASES = [
    ("binary_left", "expr", "1 + 2", "$x * 2"),
    ("binary_right", "expr", "5 - 3", "10 - $x"),
    ("comparison", "expr", "1 == 1", "$x as u8"),
    ("unary_minus", "expr", "1 - 2", "-$x"),
    ("unary_not", "expr", "true && false", "!$x"),
    ("double_not", "expr", "!!false || true", "!$x"),
    ("double_ref", "expr", "**&&5 + 1", "-$x"),
    ("cast", "expr", "-1i64 + 2", "$x as u8"),
    ("method_receiver", "expr", "1i64 + 2", "$x.pow(2)"),
    ("method_on_type", "expr", "W(1) + W(2)", "$x.get()"),
    ("field", "expr", "W(1) + W(2)", "$x.0"),
    ("index", "expr", "W(1) + W(2)", "$x[0]"),
    ("range_receiver", "expr", "0..3", "$x.contains(&2)"),
    ("range_end", "expr", "1..2", "($x, 5).0"),
    ("try_operand", "expr", "-W(5)", "(|| -> Option<i64> { Some($x?) })()"),
    ("assignment", "expr", "A = 5", "unsafe { A = 1; let unit = $x == (); (unit, A) }"),
    ("compound_assignment", "expr", "A += 5", "unsafe { A = 1; let unit = $x == (); (unit, A) }"),
    ("closure_call", "expr", "|a: i64| a * 2", "$x(3)"),
    ("closure_binary", "expr", "|| 4", "$x() + 1"),
    ("reference_plus", "expr", "&FIVE + 1i64", "$x.pow(2)"),
    ("turbofish_inside", "expr", "[1u8].iter().collect::<Vec<&u8>>().len() + 1", "$x * 2"),
    ("shift_elsewhere", "expr", "1 + 2", "{ let _rows: Vec<Vec<u8>> = Vec::new(); $x * 2 }"),
    ("shift_inside", "expr", "16 >> 2", "$x + 1 << 1"),
    ("double_and_elsewhere", "expr", "1 + 2", "{ let b = &&3; **b + $x * 2 }"),
    ("negative_literal_method", "literal", "-1i32", "$x.abs()"),
    ("negative_literal_binary", "literal", "-2i64", "$x.pow(2)"),
    ("nested_macro", "expr", "1 + 2", "{ macro_rules! twice { ($y:expr) => { $y * 2 } } twice!($x) * 3 }"),
    ("block_value", "block", "{ 1 + 2 }", "$x * 2"),
    ("reference_to_dyn", "ty", "dyn std::error::Error + 'static",
     "{ let r: Option<&$x> = None; r.is_none() }"),
    ("type_in_cast", "ty", "u8", "{ let v = 300i32 + 1; v as $x }"),
]

# The same with a visibility fragment before `fn` too: the item's own top
# level then holds an invisible group.
VISIBILITY_CASES = [
    ("visibility_and_shift", "pub(crate)", "1 + 2", "{ let _rows: Vec<Vec<u8>> = Vec::new(); $x * 2 }"),
    ("empty_visibility", "", "1 + 2", "$x * 2"),
]


def program(kind, fragment, body, vis=None):
    matcher, args = f"$x:{kind}", fragment
    if vis is not None:
        matcher, args = f"$v:vis, {matcher}", f"{vis}, {fragment}"
    return (PRELUDE
            + "macro_rules! case { (" + matcher + ") => {\n"
            + "    #[invocation_handler] " + ("$v " if vis is not None else "") + "fn handler() -> String { let n = " + body + "; format!(\"{:?}\", n) }\n"
            + "    fn plain() -> String { let n = " + body + "; format!(\"{:?}\", n) }\n"
            + "} }\n"
            + "case!(" + args + ");\n"
            + COMPARING_MAIN)


def compile_case(toolchain, lib, name, kind, fragment, body, vis=None):
    src = BUILD / f"fragment_{toolchain}_{name}.rs"
    src.write_text(program(kind, fragment, body, vis))
    exe = BUILD / f"fragment_{toolchain}_{name}"
    code, diags, other = rustc(["--edition", "2021", "-o", str(exe), "--extern", f"wembic_sdk_macro={lib}",
                                "-A", "warnings", str(src)], rustc_cmd=("rustc", f"+{toolchain}"))
    return code, errors(diags), other, exe


def main():
    BUILD.mkdir(parents=True, exist_ok=True)
    report = Report("fragment runs")
    cases = CASES + [(name, "expr", fragment, body, vis) for name, vis, fragment, body in VISIBILITY_CASES]
    # The toolchains hand fragments to a proc macro in different forms.
    toolchains = ["stable"]
    if have_nightly():
        toolchains.append("nightly")
    else:
        report.skip("the runs through nightly: no nightly rustc")
    for toolchain in toolchains:
        lib = build_macro(toolchain)
        with ThreadPoolExecutor() as pool:
            builds = {c[0]: pool.submit(compile_case, toolchain, lib, *c) for c in cases}
            for name, kind, fragment, body, *_ in cases:
                what = f"{toolchain}: {name} (${kind} = {fragment}, body {body})"
                code, errs, other, exe = builds[name].result()
                if code != 0:
                    report.check(False, f"{what} does not compile: {errs} {other}")
                    continue
                out = subprocess.run([str(exe)], capture_output=True, text=True)
                lines = out.stdout.splitlines()
                answers = [line.split(" ", 1)[1] for line in lines if " " in line]
                report.check(out.returncode == 0 and len(answers) == 2 and answers[0] == answers[1],
                             f"{what}: {lines} {out.stderr.strip()}")
    report.finish()


if __name__ == "__main__":
    sys.exit(main())

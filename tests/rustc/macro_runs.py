"""Handlers expanded by the shipped macro inside rustc, compiled and run
natively: real request bytes go through a small test `memory` module into
the generated `invoke`, and the answers, the call order and the run-time
panics are checked. Also editions, handlers written by macro_rules!, a type
error in a handler body, and two handlers in one module."""

import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from common import BUILD, Report, build_macro, errors, rustc

# A test SDK: records the order of calls, can be told to fail the write.
MEMORY = r'''
pub mod memory {
    use std::cell::RefCell;
    use std::ptr::NonNull;
    thread_local! {
        pub static LOG: RefCell<Vec<String>> = RefCell::new(Vec::new());
        pub static RESPONSE: RefCell<Vec<u8>> = RefCell::new(Vec::new());
        pub static FAIL_WRITE: RefCell<bool> = RefCell::new(false);
    }
    pub fn log(what: &str) { LOG.with(|l| l.borrow_mut().push(what.to_string())); }
    pub unsafe fn read_request_from_mem(ptr: *mut u8, len: usize) -> Vec<u8> {
        log("read");
        std::slice::from_raw_parts(ptr, len).to_vec()
    }
    pub fn write_response_to_mem(bytes: &[u8]) -> Result<NonNull<u8>, String> {
        log("write");
        if FAIL_WRITE.with(|f| *f.borrow()) { return Err("full".to_string()); }
        RESPONSE.with(|r| *r.borrow_mut() = bytes.to_vec());
        Ok(RESPONSE.with(|r| NonNull::new(r.borrow_mut().as_mut_ptr()).unwrap_or(NonNull::dangling())))
    }
}
'''

# Calls invoke with each request given on the command line (hex), prints
# each response as hex, then the call log. `fail` makes the write fail.
MAIN = r'''
fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    for a in &args {
        if a == "fail" { memory::FAIL_WRITE.with(|f| *f.borrow_mut() = true); continue; }
        let mut req: Vec<u8> = (0..a.len() / 2).map(|i| u8::from_str_radix(&a[2 * i..2 * i + 2], 16).unwrap()).collect();
        unsafe { invoke(req.as_mut_ptr(), req.len()); }
        let hex: String = memory::RESPONSE.with(|r| r.borrow().iter().map(|b| format!("{:02x}", b)).collect());
        println!("response {}", hex);
    }
    memory::LOG.with(|l| println!("log {}", l.borrow().join(",")));
}
'''


def hx(s):
    return (s.encode() if isinstance(s, str) else s).hex()


HANDLERS = {
    "string_init": '''
use wembic_sdk_macro::invocation_handler;
fn init() { memory::log("init"); }
#[invocation_handler(init_fn = init)]
fn greeting(name: String) -> String { memory::log("handler"); format!("Hello, {}!", name) }
''',
    "bytes": '''
use wembic_sdk_macro::invocation_handler;
#[invocation_handler]
fn checksum(data: Vec<u8>) -> Vec<u8> { let s: u32 = data.iter().map(|&b| b as u32).sum(); s.to_le_bytes().to_vec() }
''',
    "no_arg": '''
use wembic_sdk_macro::invocation_handler;
#[invocation_handler()]
pub fn status() -> String { "up".to_string() }
''',
    "attributes_path": '''
/// Documented, with a path to the macro.
#[allow(unused_mut)]
#[wembic_sdk_macro::invocation_handler]
pub(crate) fn upper(mut s: std::string::String) -> ::std::vec::Vec<u8> { s.to_uppercase().into_bytes() }
''',
    "macro_rules": '''
use wembic_sdk_macro::invocation_handler;
macro_rules! handler {
    ($vis:vis fn $name:ident($arg:ident: $t:ty) -> $r:ty $body:block) => {
        #[invocation_handler] $vis fn $name($arg: $t) -> $r $body
    };
}
handler!(fn echo(s: String) -> String { s + "!" });
''',
    "macro_rules_vec_vis": '''
use wembic_sdk_macro::invocation_handler;
macro_rules! handler {
    ($vis:vis $e:ty) => { #[invocation_handler] $vis fn rev(mut v: Vec<$e>) -> Vec<$e> { v.reverse(); v } };
}
handler!(pub u8);
''',
    "macro_rules_attr": '''
use wembic_sdk_macro::invocation_handler;
fn setup() { memory::log("init"); }
macro_rules! handler {
    ($key:path = $init:expr) => { #[invocation_handler($key = $init)] fn h() -> String { "ok".into() } };
}
handler!(init_fn = setup);
''',
}

# name -> (handler, edition, requests, expected stdout lines)
RUNS = [
    ("string_init", "string_init", "2021", [hx("world"), hx(""), hx("héllo ✓")],
     [f"response {hx('Hello, world!')}", f"response {hx('Hello, !')}", f"response {hx('Hello, héllo ✓!')}",
      "log init,read,handler,write,read,handler,write,read,handler,write"]),
    ("string_init_2015", "string_init", "2015", [hx("a")], [f"response {hx('Hello, a!')}", "log init,read,handler,write"]),
    ("string_init_2024", "string_init", "2024", [hx("a")], [f"response {hx('Hello, a!')}", "log init,read,handler,write"]),
    ("bytes", "bytes", "2021", ["010203ff", ""], ["response 05010000", "response 00000000", "log read,write,read,write"]),
    ("bytes_2024", "bytes", "2024", ["01"], ["response 01000000", "log read,write"]),
    ("no_arg", "no_arg", "2021", [hx("ignored")], [f"response {hx('up')}", "log read,write"]),
    ("attributes_path", "attributes_path", "2018", [hx("abc")], [f"response {hx('ABC')}", "log read,write"]),
    ("macro_rules", "macro_rules", "2021", [hx("hi")], [f"response {hx('hi!')}", "log read,write"]),
    ("macro_rules_vec_vis", "macro_rules_vec_vis", "2021", ["0102"], ["response 0201", "log read,write"]),
    ("macro_rules_attr", "macro_rules_attr", "2021", ["", ""], [f"response {hx('ok')}", f"response {hx('ok')}",
                                                                "log init,read,write,read,write"]),
]

# name -> (handler, arguments, text expected in the panic)
PANICS = [
    ("string_init", [hx(b"\xff\xfe")], "Utf8Error"),
    ("string_init", ["fail", hx("x")], "Putting result string to memory has failed"),
    ("bytes", ["fail", "00"], "Putting result vector to memory has failed"),
]

COMPILE_ERRORS = {
    # A type error inside the handler is rustc's, at the user's own place.
    "body_type_error": ('''use wembic_sdk_macro::invocation_handler;
#[invocation_handler]
fn h(s: String) -> String {
    let n: u32 = "not a number";
    s
}
''', "mismatched types", 4, 18),
    # Two handlers give two `invoke`s, which rustc rejects.
    "two_handlers": ('''use wembic_sdk_macro::invocation_handler;
#[invocation_handler]
fn a(s: String) -> String { s }
#[invocation_handler]
fn b(s: String) -> String { s }
''', "the name `invoke` is defined multiple times", None, None),
}


def compile_run(lib, name, handler, edition):
    src = BUILD / f"run_{name}.rs"
    src.write_text("extern crate wembic_sdk_macro;\n" + MEMORY + HANDLERS[handler] + MAIN)
    exe = BUILD / f"run_{name}"
    code, diags, other = rustc(["--edition", edition, "-o", str(exe), "--extern", f"wembic_sdk_macro={lib}",
                                "-A", "warnings", str(src)])
    return code, errors(diags), other, exe


def main():
    lib = build_macro("stable")
    BUILD.mkdir(parents=True, exist_ok=True)
    report = Report("macro runs")
    with ThreadPoolExecutor() as pool:
        builds = {name: pool.submit(compile_run, lib, name, h, ed) for name, h, ed, _, _ in RUNS}
        for name, _, _, requests, expected in RUNS:
            code, errs, other, exe = builds[name].result()
            if code != 0:
                report.check(False, f"{name} does not compile: {errs} {other}")
                continue
            out = subprocess.run([str(exe), *requests], capture_output=True, text=True)
            report.check(out.returncode == 0 and out.stdout.splitlines() == expected,
                         f"{name}: got {out.stdout.splitlines()} (exit {out.returncode}, {out.stderr.strip()}),"
                         f" expected {expected}")
        for handler, args, text in PANICS:
            exe = BUILD / f"run_{handler}"
            out = subprocess.run([str(exe), *args], capture_output=True, text=True)
            report.check(out.returncode == 101 and text in out.stderr,
                         f"{handler} {args}: expected a panic with {text!r}, got exit {out.returncode}: {out.stderr}")
        for name, (source, message, line, col) in COMPILE_ERRORS.items():
            src = BUILD / f"err_{name}.rs"
            src.write_text(source)
            _, diags, other = rustc(["--edition", "2021", "--crate-type", "lib", "--emit=metadata", "-o",
                                     str(BUILD / f"err_{name}.rmeta"), "--extern", f"wembic_sdk_macro={lib}", str(src)])
            errs = errors(diags)
            ok = any(m.startswith(message) and (line is None or (l, c) == (line, col)) for m, l, c in errs)
            report.check(ok, f"{name}: expected {message!r} at {line}:{col}, got {errs} {other}")
    report.finish()


if __name__ == "__main__":
    sys.exit(main())

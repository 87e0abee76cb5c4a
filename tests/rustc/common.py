"""Shared helpers for the tests that run the shipped proc macro inside rustc."""

import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "rustc-tests"
# Cargo's source replacement for the crate's build-dependency (Debian's crate sources).
OFFLINE = ROOT / "scripts" / "offline.toml"


# A test SDK `memory` that keeps the response, and a main that calls the
# generated `invoke` and prints its answer beside a plain function's: for
# crates that hold a handler and a `plain()` with the same body.
RESPONSE_MEMORY = r'''
pub mod memory {
    use std::cell::RefCell;
    thread_local! { pub static RESPONSE: RefCell<Vec<u8>> = RefCell::new(Vec::new()); }
    pub unsafe fn read_request_from_mem(ptr: *mut u8, len: usize) -> Vec<u8> {
        std::slice::from_raw_parts(ptr, len).to_vec()
    }
    pub fn write_response_to_mem(bytes: &[u8]) -> Result<std::ptr::NonNull<u8>, String> {
        RESPONSE.with(|r| *r.borrow_mut() = bytes.to_vec());
        Ok(std::ptr::NonNull::dangling())
    }
}
'''

COMPARING_MAIN = r'''
fn main() {
    let mut req: Vec<u8> = Vec::new();
    unsafe { invoke(req.as_mut_ptr(), 0); }
    let got = memory::RESPONSE.with(|r| String::from_utf8(r.borrow().clone()).unwrap());
    println!("handler {}", got);
    println!("plain {}", plain());
}
'''


def build_macro(toolchain="stable", cargo="cargo", env_extra=None, build_name=None):
    """Builds the crate and returns the path of the proc-macro library."""
    # WEMBIC_MACRO_BUILD (or build_name) names another target directory, for
    # a build with another C++ toolchain (HOST_CXX and friends in the
    # environment, or in env_extra).
    target = ROOT / "build" / (build_name or os.environ.get("WEMBIC_MACRO_BUILD", f"macro-{toolchain}"))
    # Objects of the C++ core are shared between target directories.
    env = dict(os.environ, CARGO_TARGET_DIR=str(target), WEMBIC_CXX_CACHE=str(ROOT / "build" / "cxx-objects"))
    if env_extra:
        env.update(env_extra)
    cmd = [cargo]
    if toolchain in ("stable", "nightly") and cargo == "cargo":
        cmd.append(f"+{toolchain}")
    cmd += ["build", "--offline", "--config", str(OFFLINE), "--release", "--message-format=json"]
    out = subprocess.run(cmd, cwd=ROOT, env=env, capture_output=True, text=True)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        raise SystemExit(f"cargo build failed for {toolchain}")
    for line in out.stdout.splitlines():
        try:
            msg = json.loads(line)
        except json.JSONDecodeError:
            continue
        if msg.get("reason") == "compiler-artifact" and msg["target"]["name"] == "wembic_sdk_macro":
            return Path(msg["filenames"][0])
    raise SystemExit("no proc-macro artifact in cargo's output")


def rustc(args, rustc_cmd=("rustc",), cwd=None):
    """Runs rustc with JSON diagnostics; returns (exit code, diagnostics, stderr)."""
    out = subprocess.run([*rustc_cmd, "--error-format=json", *args], cwd=cwd, capture_output=True, text=True)
    return (out.returncode, *diagnostics(out.stderr))


def diagnostics(stderr):
    """rustc's stderr under --error-format=json: (diagnostics, the other lines)."""
    diags = []
    other = []
    for line in stderr.splitlines():
        try:
            diags.append(json.loads(line))
        except json.JSONDecodeError:
            other.append(line)
    return diags, "\n".join(other)


def primary_spans(diag):
    """A diagnostic's primary spans, or all of its spans when none is primary."""
    return [s for s in diag.get("spans", []) if s.get("is_primary")] or diag.get("spans", [])


def errors(diags):
    """(message, line, column) of each error, at its primary span."""
    found = []
    for d in diags:
        if d.get("level") != "error" or d.get("message", "").startswith("aborting due to"):
            continue
        spans = primary_spans(d)
        line, col = (spans[0]["line_start"], spans[0]["column_start"]) if spans else (0, 0)
        found.append((d["message"], line, col))
    return found


# The exit status of a checker that could not check all it names, after a
# last line `skip: <reason>` (tests/support/skip.sh reads both).
SKIP_STATUS = 77


def have_nightly():
    return subprocess.run(["rustc", "+nightly", "--version"], capture_output=True).returncode == 0


class Report:
    """Counts checks and prints a closing line that test runners read."""

    def __init__(self, name):
        self.name = name
        self.passed = 0
        self.failed = 0
        self.skipped = []

    def skip(self, what):
        """Records a part left unchecked, and why."""
        self.skipped.append(what)
        print(f"{self.name}: SKIPPED {what}")

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {self.name}: {what}")

    def finish(self):
        """Exits 1 on a failure, and when nothing was checked: a run of no
        cases proves nothing; SKIP_STATUS when a part was skipped."""
        print(f"{self.name}: {self.passed} passed, {self.failed} failed")
        if not self.passed + self.failed:
            print(f"FAIL {self.name}: no checks ran")
        if self.failed or not self.passed:
            raise SystemExit(1)
        if self.skipped:
            print(f"skip: {self.name}: " + "; ".join(self.skipped), flush=True)
            raise SystemExit(SKIP_STATUS)
        raise SystemExit(0)

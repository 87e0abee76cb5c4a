#!/usr/bin/env python3
"""Where our macro's time goes inside rustc: builds a copy of the crate under
build/bench-phases whose bridge prints, for each expansion, the time of
flattening the input, of the C++ call (both rounds when it asks for span
locations) and of rebuilding the output; then compiles a handler with it a few times and prints the medians,
beside the whole time of the floor macro measured the same way.

A development aid: it patches the copy at a few fixed lines of
host/shim/bridge.rs and says so when they have changed.

  bench/rustc/phases.py HANDLER.rs [RUNS]
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import time_rustc  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COPY = os.path.join(ROOT, "build", "bench-phases", "crate")

# anchor line -> code placed before (b) or after (a) it
PATCHES = [
    ("let mut flat = Flat::new();", "b", "let __t0 = std::time::Instant::now();"),
    ("let item_len = flat.records.len() - attr_len;", "a", "let __t1 = std::time::Instant::now();"),
    ("let status = unsafe { entry(&input, &mut output.0) };", "a", "let __t2 = std::time::Instant::now();"),
    ("return rebuild(&flat, records);", "r",
     "let __out = rebuild(&flat, records); let __t3 = std::time::Instant::now();"
     " if std::env::var_os(\"WEMBIC_PHASES\").is_some() { eprintln!(\"wembic-phases {} {} {} {} {}\","
     " (__t1 - __t0).as_secs_f64(), (__t2 - __t1).as_secs_f64(), (__t3 - __t2).as_secs_f64(),"
     " flat.records.len(), records.len()); } return __out;"),
]


def build_copy():
    if os.path.isdir(COPY):
        for name in os.listdir(COPY):
            if name != "target":
                p = os.path.join(COPY, name)
                shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
    os.makedirs(COPY, exist_ok=True)
    for name in ("Cargo.toml", "host", "syntax", "src"):
        src = os.path.join(ROOT, name)
        dst = os.path.join(COPY, name)
        shutil.copytree(src, dst) if os.path.isdir(src) else shutil.copy(src, dst)
    bridge = os.path.join(COPY, "host", "shim", "bridge.rs")
    text = open(bridge).read()
    for anchor, where, code in PATCHES:
        if text.count(anchor) != 1:
            sys.exit("phases: host/shim/bridge.rs changed: `%s` not found once; update PATCHES" % anchor)
        if where == "b":
            text = text.replace(anchor, code + " " + anchor)
        elif where == "a":
            text = text.replace(anchor, anchor + " " + code)
        else:
            text = text.replace(anchor, code)
    open(bridge, "w").write(text)
    subprocess.run(["cargo", "build", "--release", "--offline", "--config", os.path.join(ROOT, "scripts", "offline.toml")],
                   cwd=COPY, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(COPY, "target", "release", "libwembic_sdk_macro.so")


FLOOR_COPY = os.path.join(ROOT, "build", "bench-phases", "floor")


def build_floor_copy():
    shutil.rmtree(os.path.join(FLOOR_COPY, "src"), ignore_errors=True)
    shutil.copytree(os.path.join(ROOT, "bench", "rustc", "floor"), FLOOR_COPY, dirs_exist_ok=True)
    lib = os.path.join(FLOOR_COPY, "src", "lib.rs")
    text = open(lib).read()
    anchor = "    rebuild(item)\n"
    if text.count(anchor) != 1:
        sys.exit("phases: bench/rustc/floor changed; update build_floor_copy")
    text = text.replace(anchor, "    let t0 = std::time::Instant::now(); let out = rebuild(item);"
                        " eprintln!(\"floor-phases {}\", t0.elapsed().as_secs_f64()); out\n")
    open(lib, "w").write(text)
    subprocess.run(["cargo", "build", "--release", "--offline"], cwd=FLOOR_COPY, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(FLOOR_COPY, "target", "release", "libbench_floor_macro.so")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    handler = open(sys.argv[1]).read()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    lib = build_copy()
    phases = []
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "ours.rs")
        open(src, "w").write(time_rustc.crate_source("ours", handler, ""))
        cmd = ["rustc", "--edition", "2021", "--crate-type", "lib", "--emit=metadata", "-o",
               os.path.join(work, "ours.rmeta"), "--extern", "wembic_sdk_macro=" + lib, src]
        for _ in range(runs):
            p = subprocess.run(cmd, env=dict(os.environ, WEMBIC_PHASES="1"), text=True, stderr=subprocess.PIPE)
            m = re.search(r"wembic-phases (\S+) (\S+) (\S+) (\d+) (\d+)", p.stderr)
            if p.returncode != 0 or not m:
                sys.exit("phases: rustc failed:\n" + p.stderr[-3000:])
            phases.append([float(m.group(i)) for i in (1, 2, 3)] + [int(m.group(4)), int(m.group(5))])
        floor = build_floor_copy()
        fsrc = os.path.join(work, "floor.rs")
        open(fsrc, "w").write(time_rustc.crate_source("floor", handler, ""))
        fcmd = ["rustc", "--edition", "2021", "--crate-type", "lib", "--emit=metadata", "-o",
                os.path.join(work, "floor.rmeta"), "--extern", "bench_floor_macro=" + floor, fsrc]
        floor_s = []
        for _ in range(runs):
            p = subprocess.run(fcmd, text=True, stderr=subprocess.PIPE)
            m = re.search(r"floor-phases (\S+)", p.stderr)
            if p.returncode != 0 or not m:
                sys.exit("phases: rustc failed:\n" + p.stderr[-3000:])
            floor_s.append(float(m.group(1)))
    med = [statistics.median(p[i] for p in phases) for i in range(3)]
    print(json.dumps({"flatten_ms": round(med[0] * 1e3, 2), "cxx_call_ms": round(med[1] * 1e3, 2),
                      "rebuild_ms": round(med[2] * 1e3, 2), "input_records": phases[0][3],
                      "output_records": phases[0][4],
                      "ours_total_ms": round(sum(med) * 1e3, 2),
                      "floor_total_ms": round(statistics.median(floor_s) * 1e3, 2)}))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times `rustc --emit=metadata` on one crate holding one large handler,
compiled four ways:

  ours   #[invocation_handler] from our crate
  floor  a macro that rebuilds its input token by token (bench/rustc/floor)
  syn    a macro that parses the item with syn and prints it back with quote
  plain  our macro's output written out as source, no macro at all

Runs are interleaved (ours, floor, syn, plain, ours, ...) so drift in the
machine's speed hits every variant alike. Prints one line of JSON per handler
with the median wall and CPU time and the peak resident memory of each
variant.
"""

import argparse
import concurrent.futures
import json
import re
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# What the generated code calls; the SDK provides these in a real module.
PRELUDE = """\
#![allow(dead_code, unused)]
mod memory {
    pub fn read_request_from_mem(_ptr: *mut u8, _len: usize) -> Vec<u8> { Vec::new() }
    pub fn write_response_to_mem(_bytes: &[u8]) -> Option<std::ptr::NonNull<u8>> { None }
}
"""


def crate_source(variant, handler, expanded):
    if variant == "plain":
        return PRELUDE + expanded
    crate = {"ours": "wembic_sdk_macro", "floor": "bench_floor_macro", "syn": "bench_syn_macro"}[variant]
    return PRELUDE + "use %s::invocation_handler;\n\n#[invocation_handler]\n%s" % (crate, handler)


def run_once(cmd):
    """Wall seconds, CPU seconds (user + system) and peak RSS (MiB) of one
    compiler run. CPU time is the steadier figure on a busy machine."""
    with tempfile.TemporaryFile() as err:
        t0 = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - t0
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            err.seek(0)
            text = err.read().decode(errors="replace")
            sys.exit("rustc failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), text[-4000:]))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def instructions(cmd, out_file):
    """Instructions executed by one compiler run, counted by callgrind: the
    same on a busy machine as on an idle one."""
    real = subprocess.run(["rustup", "which", "rustc"], text=True, stdout=subprocess.PIPE).stdout.strip() \
        if cmd[0] == "rustc" and shutil.which("rustup") else cmd[0]
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, real] + cmd[1:],
                       text=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    m = re.search(r"Collected : (\d+)", p.stderr)
    if p.returncode != 0 or not m:
        sys.exit("rustc under callgrind failed: %s\n%s" % (" ".join(cmd), p.stderr[-3000:]))
    return int(m.group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rustc", default="rustc")
    ap.add_argument("--ours", required=True, help="our proc-macro library")
    ap.add_argument("--floor", required=True)
    ap.add_argument("--syn", required=True)
    ap.add_argument("--handler", required=True, help="the handler item, without its attribute")
    ap.add_argument("--expanded", required=True, help="our expansion of it, as source")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--variants", default="ours,floor,syn,plain")
    ap.add_argument("--label", default="")
    ap.add_argument("--instructions", action="store_true",
                    help="count instructions under callgrind (one run each, in parallel) instead of timing")
    args = ap.parse_args()

    handler = open(args.handler).read()
    expanded = open(args.expanded).read()
    externs = {
        "ours": ["--extern", "wembic_sdk_macro=" + args.ours],
        "floor": ["--extern", "bench_floor_macro=" + args.floor],
        "syn": ["--extern", "bench_syn_macro=" + args.syn],
        "plain": [],
    }
    variants = args.variants.split(",")
    with tempfile.TemporaryDirectory(prefix="wembic-rustc-bench-") as work:
        cmds = {}
        for v in variants:
            src = os.path.join(work, v + ".rs")
            with open(src, "w") as f:
                f.write(crate_source(v, handler, expanded))
            cmds[v] = [args.rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "bench_" + v,
                       "--emit=metadata", "-o", os.path.join(work, v + ".rmeta")] + externs[v] + [src]
        if args.instructions:
            with concurrent.futures.ThreadPoolExecutor(len(variants)) as pool:
                counts = dict(zip(variants, pool.map(
                    lambda v: instructions(cmds[v], os.path.join(work, v + ".callgrind")), variants)))
            print(json.dumps(dict({"label": args.label}, **{v + "_instructions": counts[v] for v in variants})))
            return
        walls = {v: [] for v in variants}
        cpus = {v: [] for v in variants}
        rss = {v: [] for v in variants}
        for v in variants:  # warm-up: page cache, and a check that each compiles
            run_once(cmds[v])
        for _ in range(args.runs):
            for v in variants:
                w, c, m = run_once(cmds[v])
                walls[v].append(w)
                cpus[v].append(c)
                rss[v].append(m)
    result = {"label": args.label, "runs": args.runs}
    for v in variants:
        result[v + "_s"] = round(statistics.median(walls[v]), 4)
        result[v + "_min_s"] = round(min(walls[v]), 4)
        result[v + "_cpu_s"] = round(statistics.median(cpus[v]), 4)
        result[v + "_rss_mib"] = round(max(rss[v]), 1)
    print(json.dumps(result))


if __name__ == "__main__":
    main()

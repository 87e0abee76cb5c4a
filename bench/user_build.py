#!/usr/bin/env python3
"""What a user pays to build the macro: a fresh user crate with one handler,
clean `cargo build` in the dev and the release profile, depending on this
crate or on a syn 1.0 + quote macro that parses the item and prints it back
(bench/rustc/syn-macro). Both macros come to the user crate the way a
published crate does: from a registry (a local directory source holding
Debian's crate sources, our crate as `cargo package` makes it and a copy of
the syn macro), so cargo builds them as it builds registry crates (no
incremental compilation, lints capped; CARGO_INCREMENTAL=0 for the user
crate too). Builds are pinned to a number of
cores with taskset and `-j`; a pair (ours, syn) runs interleaved, and the
figures are medians of the pairs.

With --handler and --expanded it also times the expansion inside rustc with
the macros as that user's cargo builds them by default (dev profile: a proc
macro and its build script at opt-level 0), ours against the floor macro
(bench/rustc/floor) and syn's, through bench/rustc/time_rustc.py.

  bench/user_build.py [--runs N] [--cores 2,4,all] [--handler H --expanded E]

Prints one JSON line: "rows" of {profile, cores, ours_s, ours_cpu_s, syn_s,
syn_cpu_s, wall_ratio, cpu_ratio}, and "rustc_default" with the expansion's
figures. Everything builds offline from Debian's crate sources; nothing is
cached between builds (fresh target directory, no object cache, no compiler
wrapper).
"""

import argparse
import glob
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "bench-user")
OFFLINE = os.path.join(ROOT, "scripts", "offline.toml")
DEBIAN_CRATES = "/usr/share/cargo/registry"
# The config that points cargo at the stand-in registry (make_registry).
REGISTRY = None

HANDLER = """mod memory {
    pub fn read_request_from_mem(ptr: *mut u8, len: usize) -> Vec<u8> {
        unsafe { std::slice::from_raw_parts(ptr, len) }.to_vec()
    }
    pub fn write_response_to_mem(bytes: &[u8]) -> Result<std::ptr::NonNull<u8>, ()> {
        let leaked: &'static mut [u8] = Vec::leak(bytes.to_vec());
        std::ptr::NonNull::new(leaked.as_mut_ptr()).ok_or(())
    }
}

use MACRO::invocation_handler;

#[invocation_handler]
fn greeting(name: String) -> String {
    format!("Hello, {name}!")
}
"""


def log(msg):
    print("user-build: " + msg, file=sys.stderr, flush=True)


def make_registry():
    """A directory source standing in for the registry: every crate of
    Debian's, our crate as packaged, and the syn macro."""
    reg = os.path.join(WORK, "registry")
    shutil.rmtree(reg, ignore_errors=True)
    os.makedirs(reg)
    for name in os.listdir(DEBIAN_CRATES):
        os.symlink(os.path.join(DEBIAN_CRATES, name), os.path.join(reg, name))
    target = os.path.join(WORK, "package-target")
    subprocess.run(["cargo", "package", "--offline", "--config", OFFLINE, "--allow-dirty", "--no-verify", "--quiet",
                    "--target-dir", target], cwd=ROOT, check=True)
    crates = glob.glob(os.path.join(target, "package", "wembic_sdk_macro-*.crate"))
    if len(crates) != 1:
        sys.exit("user-build: no single packaged crate in " + target)
    subprocess.run(["tar", "-xzf", crates[0], "-C", reg], check=True)
    for name in ("syn-macro", "floor"):
        shutil.copytree(os.path.join(ROOT, "bench", "rustc", name), os.path.join(reg, "bench_" + name + "-0.0.0"),
                        ignore=shutil.ignore_patterns("target", "Cargo.lock"))
    for name in os.listdir(reg):
        checksum = os.path.join(reg, name, ".cargo-checksum.json")
        if not os.path.exists(checksum):
            with open(checksum, "w") as f:
                f.write('{"files": {}, "package": null}')
    config = os.path.join(WORK, "registry.toml")
    with open(config, "w") as f:
        f.write('[source.crates-io]\nreplace-with = "bench"\n\n[source.bench]\ndirectory = "%s"\n' % reg)
    return config


def make_crate(name, dep_name, dep_version):
    d = os.path.join(WORK, name)
    os.makedirs(os.path.join(d, "src"), exist_ok=True)
    with open(os.path.join(d, "Cargo.toml"), "w") as f:
        f.write('[package]\nname = "user_%s"\nversion = "0.1.0"\nedition = "2024"\n\n[workspace]\n\n'
                '[dependencies]\n%s = "=%s"\n' % (name, dep_name, dep_version))
    with open(os.path.join(d, "src", "lib.rs"), "w") as f:
        f.write(HANDLER.replace("MACRO", dep_name))
    lock = os.path.join(d, "Cargo.lock")
    if os.path.exists(lock):
        os.remove(lock)
    subprocess.run(["cargo", "generate-lockfile", "--offline", "--config", REGISTRY], cwd=d, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return d


def crate_version():
    with open(os.path.join(ROOT, "Cargo.toml")) as f:
        for line in f:
            if line.startswith("version"):
                return line.split('"')[1]
    sys.exit("user-build: no version in Cargo.toml")


def cpu_list(cores):
    return "0-%d" % (cores - 1)


def clean_build(crate, profile, cores):
    """Wall and CPU seconds (user + system of every process) of one clean build."""
    shutil.rmtree(os.path.join(crate, "target"), ignore_errors=True)
    cmd = ["cargo", "build", "--offline", "--config", REGISTRY]
    if profile == "release":
        cmd.append("--release")
    if cores != "all":
        cmd = ["taskset", "-c", cpu_list(cores)] + cmd + ["-j", str(cores)]
    env = dict(os.environ)
    for var in ("WEMBIC_CXX_CACHE", "RUSTC_WRAPPER", "CARGO_TARGET_DIR", "CARGO_BUILD_TARGET", "CARGO_MAKEFLAGS",
                "MAKEFLAGS"):
        env.pop(var, None)
    # The user crate too without incremental compilation, as the macros are
    # built: the figures are the macros', not the incremental cache's.
    env["CARGO_INCREMENTAL"] = "0"
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    p = subprocess.run(cmd, cwd=crate, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if p.returncode != 0:
        sys.stderr.write(p.stderr[-4000:])
        sys.exit("user-build: failed: %s in %s" % (" ".join(cmd), crate))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def default_libs(crates):
    """The proc-macro libraries as a dev build of each user crate leaves them."""
    libs = {}
    for name, (crate, lib) in crates.items():
        subprocess.run(["cargo", "build", "--offline", "--config", REGISTRY, "--quiet"], cwd=crate, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = glob.glob(os.path.join(crate, "target", "debug", "deps", "lib%s-*.so" % lib))
        if len(found) != 1:
            sys.exit("user-build: no single lib%s in %s" % (lib, crate))
        libs[name] = found[0]
    return libs


def over_plain(figures, key):
    """(a−d)/(b−d) and (a−d)/(c−d) of one figure: what our macro adds over no
    macro at all, against what the floor macro and syn's add."""
    a, b, c, d = (figures[v + key] for v in ("ours", "floor", "syn", "plain"))
    return (round((a - d) / (b - d), 2) if b > d else None, round((a - d) / (c - d), 2) if c > d else None)


def rustc_default(libs, handler, expanded, runs, instructions):
    script = os.path.join(ROOT, "bench", "rustc", "time_rustc.py")
    base = [sys.executable, script, "--ours", libs["ours"], "--floor", libs["floor"], "--syn", libs["syn"],
            "--handler", handler, "--expanded", expanded, "--label", "default profiles"]
    out = {}
    timed = json.loads(subprocess.run(base + ["--runs", str(runs)], check=True, text=True,
                                      stdout=subprocess.PIPE).stdout.strip().splitlines()[-1])
    for key in ("_s", "_cpu_s"):
        out["vs_floor" + key], out["vs_syn" + key] = over_plain(timed, key)
    out["timed"] = timed
    if instructions:
        counted = json.loads(subprocess.run(base + ["--instructions"], check=True, text=True,
                                            stdout=subprocess.PIPE).stdout.strip().splitlines()[-1])
        out["vs_floor_instructions"], out["vs_syn_instructions"] = over_plain(counted, "_instructions")
        out["instructions"] = counted
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cores", default="2,4,all")
    ap.add_argument("--profiles", default="dev,release")
    ap.add_argument("--handler", help="a handler item without its attribute, for the expansion inside rustc")
    ap.add_argument("--expanded", help="our expansion of it, as source")
    ap.add_argument("--rustc-runs", type=int, default=11)
    ap.add_argument("--instructions", action="store_true", help="also count instructions under callgrind")
    args = ap.parse_args()
    os.makedirs(WORK, exist_ok=True)
    global REGISTRY
    REGISTRY = make_registry()
    ours = make_crate("ours", "wembic_sdk_macro", crate_version())
    syn = make_crate("syn", "bench_syn_macro", "0.0.0")
    rows = []
    for profile in args.profiles.split(","):
        for cores in args.cores.split(","):
            cores = cores if cores == "all" else int(cores)
            samples = {"ours": [], "syn": []}
            for i in range(args.runs):
                for name, crate in (("ours", ours), ("syn", syn)):
                    samples[name].append(clean_build(crate, profile, cores))
            row = {"profile": profile, "cores": os.cpu_count() if cores == "all" else cores, "runs": args.runs}
            for name in ("ours", "syn"):
                row[name + "_s"] = round(statistics.median(s[0] for s in samples[name]), 2)
                row[name + "_cpu_s"] = round(statistics.median(s[1] for s in samples[name]), 2)
            row["wall_ratio"] = round(row["ours_s"] / row["syn_s"], 2)
            row["cpu_ratio"] = round(row["ours_cpu_s"] / row["syn_cpu_s"], 2)
            log(json.dumps(row))
            rows.append(row)
    result = {"rows": rows}
    if args.handler:
        floor = make_crate("floor", "bench_floor_macro", "0.0.0")
        libs = default_libs({"ours": (ours, "wembic_sdk_macro"), "syn": (syn, "bench_syn_macro"),
                             "floor": (floor, "bench_floor_macro")})
        result["rustc_default"] = rustc_default(libs, args.handler, args.expanded, args.rustc_runs,
                                                args.instructions)
        log(json.dumps({k: v for k, v in result["rustc_default"].items() if k.startswith("vs_")}))
    print(json.dumps(result))


if __name__ == "__main__":
    main()

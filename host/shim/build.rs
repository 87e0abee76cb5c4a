// Compiles the C++ core (every .cpp in host/, syntax/ and src/, globbed now
// so new files are picked up) with the host's C++ compiler, archives it and
// links it into the proc-macro library together with the C++ standard
// library that compiler uses.
//
// toolchain.rs finds the compiler, flags and archiver the way every Rust
// crate with C or C++ code does, host-first, with the optimisation level
// cargo chose for the macro (OPT_LEVEL: 0 unless a `build-override` profile
// raises it).
//
// The sources are compiled as a few unity files, one per job up to
// MAX_PARTS: most of each file's compile time goes to the same standard
// headers.
//
// Test fixtures under tests/fixtures/ share this script through `build = `;
// a fixture's own C++ sources sit in `cpp/` beside its Cargo.toml.
//
// Environment of our own: WEMBIC_CXX_CACHE, a directory that keeps object
// files across target directories, so several toolchains' builds compile the
// core once.
// Nothing newer than Rust 1.63's std is used, so Debian's rustc builds it.

use std::env;
use std::ffi::OsStr;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process;
use std::thread;
use std::time::SystemTime;

mod toolchain;
use toolchain::Tool;

const SOURCE_DIRS: &[&str] = &["host", "syntax", "src"];
const LIBRARY: &str = "wembic_core";
// Beyond four unity files the shared headers cost more than the extra
// parallelism saves.
const MAX_PARTS: usize = 4;

// Compile flags by compiler family. Only the C entries (marked in c_abi.h)
// are visible outside the core.
const GNU_FLAGS: &[&str] = &[
    "-std=c++20",
    "-fvisibility=hidden",
    "-fvisibility-inlines-hidden",
];
// /Zc:__cplusplus reports the real language version, /utf-8 reads the
// sources as what they are, /bigobj lifts the section limit a unity file
// can reach.
const MSVC_FLAGS: &[&str] = &[
    "/std:c++20",
    "/EHsc",
    "/permissive-",
    "/Zc:__cplusplus",
    "/utf-8",
    "/bigobj",
];

fn main() {
    let manifest_dir =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let target = env::var("TARGET").expect("TARGET");
    let root = find_root(&manifest_dir);
    declare_env_inputs(&target);

    let sources = collect_sources(&root, &manifest_dir);
    let (tool, stdlib) = settle_compiler(base_compiler(&root, &target), &out_dir);

    let obj_dir = object_dir(&tool, &root, &out_dir);
    let parts = unity_sources(&sources, part_count(sources.len()), &out_dir);
    let objects = compile_all(&tool, &parts, &obj_dir);
    toolchain::archive(&target, &objects, &out_dir, LIBRARY);
    link_stdlib(&tool, stdlib, &target);
    link_args(&target);
}

// The host's compiler with the flags of its family and the core's include
// root.
fn base_compiler(root: &Path, target: &str) -> Tool {
    let mut tool = toolchain::compiler(target);
    let flags = if tool.is_msvc() {
        MSVC_FLAGS
    } else {
        GNU_FLAGS
    };
    for flag in flags {
        tool.arg(flag);
    }
    tool.args
        .push(if tool.is_msvc() { "/I" } else { "-I" }.into());
    tool.args.push(root.into());
    if target.contains("windows-gnu") {
        tool.arg("-Wa,-mbig-obj");
    }
    tool
}

// The compiler as it will run, once the probe has found it usable, and the
// standard library its headers belong to.
fn settle_compiler(mut tool: Tool, out_dir: &Path) -> (Tool, Stdlib) {
    let probed = probe_compiler(&tool, out_dir);
    if probed.gcc && unoptimised(&tool) {
        // GCC's -Og compiles the core about as fast as -O0 (3% more here)
        // and runs it about a third faster inside rustc; clang's -Og is its
        // -O1, three times the compile time, so clang stays at -O0.
        tool.arg("-Og");
    }
    (tool, probed.stdlib)
}

// Every variable that shapes the build; a change of any of them must rebuild
// the core.
fn declare_env_inputs(target: &str) {
    let mut names = toolchain::variables(target);
    names.push("WEMBIC_CXX_CACHE".to_string());
    for name in names {
        println!("cargo:rerun-if-env-changed={}", name);
    }
}

// The repository root: the nearest directory up from the manifest that holds
// the core (the crate itself, or a fixture somewhere below it).
fn find_root(manifest_dir: &Path) -> PathBuf {
    let mut dir = Some(manifest_dir);
    while let Some(d) = dir {
        if d.join("host").join("c_abi.h").is_file() && d.join("host").join("shim").is_dir() {
            return d.to_path_buf();
        }
        dir = d.parent();
    }
    panic!("no host/c_abi.h above {}", manifest_dir.display());
}

// The core's sources, then a fixture's `cpp/`.
fn collect_sources(root: &Path, manifest_dir: &Path) -> Vec<PathBuf> {
    let mut dirs: Vec<PathBuf> = SOURCE_DIRS.iter().map(|d| root.join(d)).collect();
    if manifest_dir != root {
        dirs.push(manifest_dir.join("cpp"));
    }
    let mut sources = Vec::new();
    for dir in dirs {
        println!("cargo:rerun-if-changed={}", dir.display());
        sources.extend(cpp_files(&dir));
    }
    sources
}

fn cpp_files(dir: &Path) -> Vec<PathBuf> {
    let mut files = Vec::new();
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) if e.kind() == io::ErrorKind::NotFound => return files,
        Err(e) => panic!("cannot read {}: {}", dir.display(), e),
    };
    for entry in entries {
        let path = entry.expect("directory entry").path();
        if path.extension() == Some(OsStr::new("cpp")) && path.is_file() {
            files.push(path);
        }
    }
    files.sort();
    files
}

// The standard library a compiler's headers belong to.
#[derive(Clone, Copy, PartialEq, Debug)]
enum Stdlib {
    Libstdcxx,
    Libcxx,
    Msvc,
    Unknown,
}

// What the probe learnt: the standard library, and whether the compiler is
// GCC (not clang, which defines __GNUC__ too).
struct Probed {
    stdlib: Stdlib,
    gcc: bool,
}

// Preprocesses a small file with the flags of the real build: this finds a
// missing compiler, one too old for C++20 and missing headers before the
// core is compiled, and asks the headers which compiler and standard
// library they are.
fn probe_compiler(tool: &Tool, out_dir: &Path) -> Probed {
    let probe = out_dir.join("wembic_probe.cpp");
    fs::write(&probe, PROBE).unwrap_or_else(|e| panic!("cannot write {}: {}", probe.display(), e));
    let mut cmd = tool.command();
    cmd.arg(if tool.is_msvc() { "/E" } else { "-E" })
        .arg(&probe);
    let shown = format!("{:?}", cmd);
    let output = match cmd.output() {
        Ok(output) => output,
        Err(e) => stop(&format!(
            "cannot run the C++ compiler `{}`: {}",
            tool.program.display(),
            e
        )),
    };
    let text = String::from_utf8_lossy(&output.stdout);
    if !output.status.success() {
        let stderr = String::from_utf8_lossy(&output.stderr);
        let said: Vec<&str> = stderr
            .lines()
            .filter(|l| !l.trim().is_empty())
            .take(6)
            .collect();
        stop(&format!(
            "the C++ compiler `{}` cannot build C++20 here.\n  command: {}\n  it said:\n    {}",
            tool.program.display(),
            shown,
            said.join("\n    ")
        ));
    }
    let stdlib = match text
        .lines()
        .find_map(|l| l.trim().strip_prefix("wembic_stdlib="))
    {
        Some("libstdc++") => Stdlib::Libstdcxx,
        Some("libc++") => Stdlib::Libcxx,
        Some("msvc") => Stdlib::Msvc,
        _ => Stdlib::Unknown,
    };
    let gcc = text.lines().any(|l| l.trim() == "wembic_compiler=gcc");
    Probed { stdlib, gcc }
}

// Cargo asked for opt-level 0 and the user's flags name no level of their own
// (the default -O0 comes first, the user's flags after it).
fn unoptimised(tool: &Tool) -> bool {
    let levels: Vec<String> = tool
        .args
        .iter()
        .map(|a| a.to_string_lossy().into_owned())
        .filter(|a| a.starts_with("-O"))
        .collect();
    levels == ["-O0"]
}

const PROBE: &str = r#"#include <version>
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201709L || !defined(__cpp_lib_starts_ends_with)
#error "C++20 (language and library) is not available with these flags"
#endif
#if defined(_LIBCPP_VERSION)
wembic_stdlib=libc++
#elif defined(__GLIBCXX__)
wembic_stdlib=libstdc++
#elif defined(_MSVC_STL_VERSION)
wembic_stdlib=msvc
#endif
#if defined(__GNUC__) && !defined(__clang__)
wembic_compiler=gcc
#endif
"#;

// The one message for a host without a usable C++ compiler; no backtrace.
fn stop(problem: &str) -> ! {
    eprintln!(
        "error: wembic_sdk_macro compiles its C++20 core for the host, and {}\n\n\
         Install one of: GCC 10 or newer (g++), clang 10 or newer (clang++; on macOS the\n\
         Xcode command line tools), or MSVC 2019 16.11 or newer (cl.exe, from a Visual Studio\n\
         developer prompt). Name the compiler with HOST_CXX (or CXX), for example\n\
         HOST_CXX=clang++; its flags go in HOST_CXXFLAGS and its archiver in HOST_AR.",
        problem
    );
    process::exit(1);
}

// Objects go to OUT_DIR, or to a shared cache, in a folder named by
// everything that shapes them: objects from different compilers, flags or
// checkouts never mix, and a change of CXXFLAGS compiles afresh.
fn object_dir(tool: &Tool, root: &Path, out_dir: &Path) -> PathBuf {
    let base = match env::var_os("WEMBIC_CXX_CACHE") {
        Some(dir) if !dir.is_empty() && !tool.is_msvc() => PathBuf::from(dir),
        _ => out_dir.join("obj"),
    };
    let key = format!("{:?}\n{}", tool.command(), root.display());
    let dir = base.join(format!("{:016x}", fnv1a(key.as_bytes())));
    fs::create_dir_all(&dir).unwrap_or_else(|e| panic!("cannot create {}: {}", dir.display(), e));
    dir
}

// FNV-1a: stable across toolchains, unlike std's hasher, so cache keys agree.
fn fnv1a(bytes: &[u8]) -> u64 {
    let mut h: u64 = 0xcbf2_9ce4_8422_2325;
    for &b in bytes {
        h ^= u64::from(b);
        h = h.wrapping_mul(0x0000_0100_0000_01b3);
    }
    h
}

fn jobs() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1)
}

fn part_count(sources: usize) -> usize {
    jobs().min(MAX_PARTS).min(sources).max(1)
}

fn file_size(path: &Path) -> u64 {
    fs::metadata(path).map(|m| m.len()).unwrap_or(0)
}

// What a source file adds to a unity file's compile time, besides its bytes:
// the standard-library templates it instantiates and the inline code of the
// headers it uses cost a small file about as much as this many bytes of its
// own code (measured on the core with g++ -Og: with sizes alone, the larger
// of two parts took 15% longer than the smaller, with this 8%).
const FILE_WEIGHT: u64 = 6000;

// Sources dealt into `parts` unity files of #includes, heaviest first onto
// the lightest file so the parts take about as long. A unity file is named
// by what it includes, since the object cache may be shared with crates whose
// source sets differ (the test fixtures add files of their own), and it is
// rewritten only when its text changes, so that up_to_date keeps working.
fn unity_sources(sources: &[PathBuf], parts: usize, out_dir: &Path) -> Vec<PathBuf> {
    let mut weighed: Vec<(u64, &PathBuf)> = sources
        .iter()
        .map(|s| (file_size(s) + FILE_WEIGHT, s))
        .collect();
    weighed.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut texts = vec![(0u64, String::new()); parts];
    for (weight, file) in weighed {
        let lightest = texts
            .iter_mut()
            .min_by_key(|t| t.0)
            .expect("one part at least");
        lightest.0 += weight;
        lightest
            .1
            .push_str(&format!("#include \"{}\"\n", file.display()));
    }
    texts
        .into_iter()
        .filter(|(_, text)| !text.is_empty())
        .map(|(_, text)| {
            let path = out_dir.join(format!("unity_{:016x}.cpp", fnv1a(text.as_bytes())));
            if fs::read_to_string(&path).ok().as_deref() != Some(text.as_str()) {
                fs::write(&path, &text)
                    .unwrap_or_else(|e| panic!("cannot write {}: {}", path.display(), e));
            }
            path
        })
        .collect()
}

// Every stale unity file compiles at once, each in a compiler process of its
// own (there are no more of them than jobs).
fn compile_all(tool: &Tool, sources: &[PathBuf], obj_dir: &Path) -> Vec<PathBuf> {
    let ext = if tool.is_msvc() { "obj" } else { "o" };
    let objects: Vec<PathBuf> = sources
        .iter()
        .map(|s| obj_dir.join(Path::new(s.file_stem().expect("file name")).with_extension(ext)))
        .collect();
    let running: Vec<Compile> = sources
        .iter()
        .zip(&objects)
        .filter(|(_, object)| tool.is_msvc() || !up_to_date(object))
        .map(|(source, object)| Compile::start(tool, source, object))
        .collect();
    let failures: Vec<String> = running.into_iter().filter_map(Compile::finish).collect();
    if !failures.is_empty() {
        for f in &failures {
            eprintln!("{}", f);
        }
        eprintln!("error: the C++ core of wembic_sdk_macro failed to compile");
        process::exit(1);
    }
    objects
}

// One compile under way. It writes temporary names, renamed when it
// succeeds, so an interrupted or concurrent build never leaves a
// half-written object that looks fresh.
struct Compile {
    shown: String,
    child: io::Result<process::Child>,
    tmp_obj: PathBuf,
    tmp_dep: Option<PathBuf>,
    object: PathBuf,
}

impl Compile {
    fn start(tool: &Tool, source: &Path, object: &Path) -> Compile {
        let tag = format!("tmp{}", process::id());
        let tmp_obj = object.with_extension(format!("{}.o", tag));
        let mut tmp_dep = None;
        let mut cmd = tool.command();
        if tool.is_msvc() {
            let mut out = std::ffi::OsString::from("/Fo");
            out.push(&tmp_obj);
            cmd.arg("/c").arg(source).arg(out);
        } else {
            let dep = object.with_extension(format!("{}.d", tag));
            cmd.arg("-MMD").arg("-MF").arg(&dep);
            cmd.arg("-c").arg(source).arg("-o").arg(&tmp_obj);
            tmp_dep = Some(dep);
        }
        let child = cmd
            .stdout(process::Stdio::piped())
            .stderr(process::Stdio::piped())
            .spawn();
        Compile {
            shown: format!("{:?}", cmd),
            child,
            tmp_obj,
            tmp_dep,
            object: object.to_path_buf(),
        }
    }

    // Waits for the compiler; the failure's text if it failed.
    fn finish(self) -> Option<String> {
        let output = match self.child.and_then(|c| c.wait_with_output()) {
            Ok(output) => output,
            Err(e) => return Some(format!("cannot run {}: {}", self.shown, e)),
        };
        if !output.status.success() {
            let _ = fs::remove_file(&self.tmp_obj);
            if let Some(dep) = &self.tmp_dep {
                let _ = fs::remove_file(dep);
            }
            return Some(format!(
                "{} failed:\n{}{}",
                self.shown,
                String::from_utf8_lossy(&output.stdout),
                String::from_utf8_lossy(&output.stderr)
            ));
        }
        if let Some(dep) = &self.tmp_dep {
            if let Err(e) = fs::rename(dep, self.object.with_extension("d")) {
                return Some(e.to_string());
            }
        }
        fs::rename(&self.tmp_obj, &self.object)
            .err()
            .map(|e| e.to_string())
    }
}

// An object is fresh when it is no older than its source and every header
// the compiler listed in its dependency file.
fn up_to_date(object: &Path) -> bool {
    let built = match mtime(object) {
        Some(t) => t,
        None => return false,
    };
    let deps = match fs::read_to_string(object.with_extension("d")) {
        Ok(text) => text,
        Err(_) => return false,
    };
    let list = match deps.find(": ") {
        Some(at) => &deps[at + 2..],
        None => return false,
    };
    // Make syntax: backslash-newline continues, backslash-space escapes a space.
    let list = list.replace("\\\n", " ").replace("\\ ", "\u{0}");
    let mut any = false;
    for word in list.split_whitespace() {
        any = true;
        match mtime(Path::new(&word.replace('\u{0}', " "))) {
            Some(t) if t <= built => {}
            _ => return false,
        }
    }
    any
}

fn mtime(path: &Path) -> Option<SystemTime> {
    fs::metadata(path).and_then(|m| m.modified()).ok()
}

// The standard library the compiler's headers came from. Linux and the
// other ELF systems take libstdc++ (and libc++ outside FreeBSD) statically
// when the archive is there, so the macro loads into any rustc whatever C++
// runtime the machine has; macOS and FreeBSD ship libc++ with the system,
// and MSVC's objects name their runtime themselves.
fn link_stdlib(tool: &Tool, stdlib: Stdlib, target: &str) {
    let system_libcxx = target.contains("apple") || target.contains("freebsd");
    match stdlib {
        Stdlib::Msvc => {}
        Stdlib::Libcxx if system_libcxx => println!("cargo:rustc-link-lib=dylib=c++"),
        Stdlib::Libcxx => {
            let found = [
                find_archive(tool, "libc++.a"),
                find_archive(tool, "libc++abi.a"),
            ];
            match found {
                [Some(cxx), Some(abi)] => {
                    println!("cargo:rustc-link-search=native={}", cxx.display());
                    println!("cargo:rustc-link-search=native={}", abi.display());
                    println!("cargo:rustc-link-lib=static=c++");
                    println!("cargo:rustc-link-lib=static=c++abi");
                }
                _ => println!("cargo:rustc-link-lib=dylib=c++"),
            }
        }
        Stdlib::Libstdcxx | Stdlib::Unknown => match find_archive(tool, "libstdc++.a") {
            Some(dir) => {
                println!("cargo:rustc-link-search=native={}", dir.display());
                println!("cargo:rustc-link-lib=static=stdc++");
            }
            None => {
                println!(
                    "cargo:warning=no libstdc++.a found by {}; linking libstdc++ dynamically",
                    tool.program.display()
                );
                println!("cargo:rustc-link-lib=dylib=stdc++");
            }
        },
    }
}

// The folder of a library archive as the compiler finds it, asked with the
// whole command of the build (the flags can select a target, a sysroot or a
// standard library).
fn find_archive(tool: &Tool, name: &str) -> Option<PathBuf> {
    let mut cmd = tool.command();
    let output = cmd
        .arg(format!("-print-file-name={}", name))
        .output()
        .ok()?;
    if !output.status.success() {
        return None;
    }
    let path = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
    if !(path.is_absolute() && path.is_file()) {
        return None;
    }
    // The archive's own folder, not a system folder holding a link to it.
    let path = fs::canonicalize(&path).unwrap_or(path);
    path.parent().map(Path::to_path_buf)
}

// A definition missing from the core must fail here: rustc cannot load a
// library with an undefined symbol and would only say it found no crate.
// Nothing from an archive (the core, the C++ library, Rust's std) is
// exported: rustc's own export list sees to that on current toolchains, not
// on 1.63. Both are GNU ld options; Apple's linker already refuses undefined
// symbols in a dylib, and MSVC's exports only what is marked.
fn link_args(target: &str) {
    if target.contains("apple") || target.contains("msvc") {
        return;
    }
    println!("cargo:rustc-link-arg=-Wl,--no-undefined");
    println!("cargo:rustc-link-arg=-Wl,--exclude-libs,ALL");
}

// Compiles the C++ core (every .cpp in host/, syntax/ and src/, globbed now
// so new files are picked up) with the system C++ compiler, archives it and
// links it statically into the proc-macro library, libstdc++ included. No
// crate dependencies, so the crate builds offline; nothing newer than Rust
// 1.63's std is used, so Debian's rustc builds it too.
//
// Test fixtures under tests/fixtures/ share this script through `build = `;
// a fixture's own C++ sources sit in `cpp/` beside its Cargo.toml.
//
// Environment: CXX (compiler, default `c++`, may carry arguments; CXX_<host>
// or HOST_CXX take precedence, for builds that cross-compile the user's
// crate), CXXFLAGS (appended), AR (default `ar`), NUM_JOBS (parallel
// compiles, set by cargo), WEMBIC_CXX_CACHE (a directory that keeps object
// files across target directories, so several toolchains' builds compile the
// core once), WEMBIC_EXTRA_CXX (more .cpp files, separated by `:`, for a
// development build that stands in for a part of the core not written yet).

use std::env;
use std::ffi::OsStr;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;
use std::time::SystemTime;

const SOURCE_DIRS: &[&str] = &["host", "syntax", "src"];
const LIBRARY: &str = "wembic_core";

fn main() {
    let manifest_dir =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let root = find_root(&manifest_dir);

    for var in &[
        "CXX",
        "HOST_CXX",
        "CXXFLAGS",
        "AR",
        "WEMBIC_CXX_CACHE",
        "WEMBIC_EXTRA_CXX",
    ] {
        println!("cargo:rerun-if-env-changed={}", var);
    }

    // (source, object name) pairs; names are unique per folder and file.
    let mut sources: Vec<(PathBuf, String)> = Vec::new();
    for dir in SOURCE_DIRS {
        let path = root.join(dir);
        println!("cargo:rerun-if-changed={}", path.display());
        for file in cpp_files(&path) {
            let name = format!("{}__{}", dir, stem(&file));
            sources.push((file, name));
        }
    }
    let extra = manifest_dir.join("cpp");
    if manifest_dir != root && extra.is_dir() {
        println!("cargo:rerun-if-changed={}", extra.display());
        for file in cpp_files(&extra) {
            let name = format!(
                "fixture_{}__{}",
                hash_str(&manifest_dir.to_string_lossy()),
                stem(&file)
            );
            sources.push((file, name));
        }
    }
    if let Some(list) = env::var_os("WEMBIC_EXTRA_CXX") {
        for file in env::split_paths(&list).filter(|p| !p.as_os_str().is_empty()) {
            println!("cargo:rerun-if-changed={}", file.display());
            let name = format!(
                "extra_{}__{}",
                hash_str(&file.to_string_lossy()),
                stem(&file)
            );
            sources.push((file, name));
        }
    }

    let (cxx, mut flags) = split_command(&host_cxx(), "c++");
    flags.extend(
        [
            "-std=c++20",
            "-O2",
            "-fPIC",
            // Only the C entries (marked in c_abi.h) are visible outside the core.
            "-fvisibility=hidden",
            "-fvisibility-inlines-hidden",
        ]
        .iter()
        .map(|s| s.to_string()),
    );
    flags.push(format!("-I{}", root.display()));
    if let Ok(extra_flags) = env::var("CXXFLAGS") {
        flags.extend(extra_flags.split_whitespace().map(|s| s.to_string()));
    }

    let obj_dir = match env::var_os("WEMBIC_CXX_CACHE") {
        Some(dir) if !dir.is_empty() => {
            // Objects from different compilers, flags or checkouts never mix.
            let key = format!("{}\n{}\n{}", cxx, flags.join("\n"), root.display());
            PathBuf::from(dir).join(format!("{:016x}", fnv1a(key.as_bytes())))
        }
        _ => out_dir.join("obj"),
    };
    fs::create_dir_all(&obj_dir)
        .unwrap_or_else(|e| panic!("cannot create {}: {}", obj_dir.display(), e));

    // With few jobs most of each file's compile time is spent on the same
    // standard headers: compile one unity file per job instead.
    let sources = if job_count(sources.len()) <= 4 {
        unity_sources(&sources, job_count(sources.len()), &out_dir)
    } else {
        sources
    };
    let objects = compile_all(&cxx, &flags, &sources, &obj_dir);

    let archive = out_dir.join(format!("lib{}.a", LIBRARY));
    let _ = fs::remove_file(&archive);
    let (ar, mut ar_args) = split_command(&env::var("AR").unwrap_or_default(), "ar");
    ar_args.push("crs".to_string());
    let mut cmd = Command::new(&ar);
    cmd.args(&ar_args).arg(&archive).args(&objects);
    run(&mut cmd, "archiving the C++ core");

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    link_libstdcxx(&cxx, &flags);
    // A definition missing from the core must fail here: rustc cannot load a
    // library with an undefined symbol and would only say it found no crate.
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    if os != "macos" && os != "ios" && os != "windows" {
        println!("cargo:rustc-link-arg=-Wl,--no-undefined");
        // Nothing from an archive (the core, libstdc++, Rust's std) is
        // exported: rustc's own export list sees to that on current
        // toolchains, not on 1.63.
        println!("cargo:rustc-link-arg=-Wl,--exclude-libs,ALL");
    }
}

// The compiler for the machine rustc runs on: a proc macro is always built
// for the host, even when CXX names a cross compiler for the user's target.
fn host_cxx() -> String {
    let host = env::var("HOST").unwrap_or_default();
    let names = [
        format!("CXX_{}", host),
        format!("CXX_{}", host.replace('-', "_")),
        "HOST_CXX".to_string(),
    ];
    for name in names.iter() {
        println!("cargo:rerun-if-env-changed={}", name);
        if let Ok(value) = env::var(name) {
            if !value.trim().is_empty() {
                return value;
            }
        }
    }
    env::var("CXX").unwrap_or_default()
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

fn stem(path: &Path) -> String {
    path.file_stem()
        .expect("file name")
        .to_string_lossy()
        .into_owned()
}

// "ccache g++ -m64" -> ("ccache", ["g++", "-m64"]).
fn split_command(value: &str, default: &str) -> (String, Vec<String>) {
    let mut words = value.split_whitespace().map(|s| s.to_string());
    match words.next() {
        Some(program) => (program, words.collect()),
        None => (default.to_string(), Vec::new()),
    }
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

fn hash_str(s: &str) -> String {
    format!("{:08x}", fnv1a(s.as_bytes()) as u32)
}

fn job_count(sources: usize) -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1)
        .min(sources.max(1))
}

// Sources dealt round-robin into `jobs` files of #includes, rewritten only
// when their text changes so that up_to_date keeps working. A unity file is
// named by what it includes: the object cache may be shared with crates
// whose source sets differ (the test fixtures add files of their own).
fn unity_sources(sources: &[(PathBuf, String)], jobs: usize, out_dir: &Path) -> Vec<(PathBuf, String)> {
    let mut texts = vec![String::new(); jobs];
    for (i, (file, _)) in sources.iter().enumerate() {
        texts[i % jobs].push_str(&format!("#include \"{}\"\n", file.display()));
    }
    texts
        .into_iter()
        .enumerate()
        .filter(|(_, text)| !text.is_empty())
        .map(|(_, text)| {
            let name = format!("unity_{:016x}", fnv1a(text.as_bytes()));
            let path = out_dir.join(format!("{}.cpp", name));
            if fs::read_to_string(&path).ok().as_deref() != Some(text.as_str()) {
                fs::write(&path, &text).unwrap_or_else(|e| panic!("cannot write {}: {}", path.display(), e));
            }
            (path, name)
        })
        .collect()
}

fn compile_all(
    cxx: &str,
    flags: &[String],
    sources: &[(PathBuf, String)],
    obj_dir: &Path,
) -> Vec<PathBuf> {
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .max(1)
        .min(sources.len().max(1));
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<String>> = Mutex::new(Vec::new());
    let objects: Vec<PathBuf> = sources
        .iter()
        .map(|(_, name)| obj_dir.join(format!("{}.o", name)))
        .collect();

    thread::scope(|scope| {
        for _ in 0..jobs {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::SeqCst);
                if i >= sources.len() {
                    break;
                }
                let source = &sources[i].0;
                let object = &objects[i];
                if up_to_date(object) {
                    continue;
                }
                if let Err(message) = compile(cxx, flags, source, object) {
                    failures.lock().unwrap().push(message);
                }
            });
        }
    });

    let failures = failures.into_inner().unwrap();
    if !failures.is_empty() {
        for f in &failures {
            eprintln!("{}", f);
        }
        panic!(
            "the C++ core failed to compile ({} file(s))",
            failures.len()
        );
    }
    objects
}

// Compiles into temporary names and renames, so an interrupted or concurrent
// build never leaves a half-written object that looks fresh.
fn compile(cxx: &str, flags: &[String], source: &Path, object: &Path) -> Result<(), String> {
    let tag = format!("tmp{}", std::process::id());
    let tmp_obj = object.with_extension(format!("{}.o", tag));
    let tmp_dep = object.with_extension(format!("{}.d", tag));
    let output = Command::new(cxx)
        .args(flags)
        .arg("-MMD")
        .arg("-MF")
        .arg(&tmp_dep)
        .arg("-c")
        .arg(source)
        .arg("-o")
        .arg(&tmp_obj)
        .output()
        .map_err(|e| format!("cannot run {}: {}", cxx, e))?;
    if !output.status.success() {
        let _ = fs::remove_file(&tmp_obj);
        let _ = fs::remove_file(&tmp_dep);
        return Err(format!(
            "{} failed on {}:\n{}{}",
            cxx,
            source.display(),
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    if !output.stderr.is_empty() {
        eprintln!("{}", String::from_utf8_lossy(&output.stderr));
    }
    fs::rename(&tmp_dep, object.with_extension("d")).map_err(|e| e.to_string())?;
    fs::rename(&tmp_obj, object).map_err(|e| e.to_string())?;
    Ok(())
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

fn run(cmd: &mut Command, what: &str) {
    let output = cmd
        .output()
        .unwrap_or_else(|e| panic!("{}: cannot run {:?}: {}", what, cmd, e));
    if !output.status.success() {
        panic!(
            "{} failed: {:?}\n{}{}",
            what,
            cmd,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        );
    }
}

// Static libstdc++, so the macro loads into any rustc whatever C++ runtime
// the machine has; the dynamic one when no archive is installed.
fn link_libstdcxx(cxx: &str, flags: &[String]) {
    let found = Command::new(cxx)
        .args(
            flags
                .iter()
                .filter(|f| f.starts_with("-m") || f.starts_with("--target")),
        )
        .arg("-print-file-name=libstdc++.a")
        .output()
        .ok()
        .filter(|o| o.status.success())
        .map(|o| PathBuf::from(String::from_utf8_lossy(&o.stdout).trim()))
        .filter(|p| p.is_absolute() && p.is_file());
    match found {
        Some(path) => {
            let dir = path.parent().expect("libstdc++.a has a folder");
            let dir = fs::canonicalize(dir).unwrap_or_else(|_| dir.to_path_buf());
            println!("cargo:rustc-link-search=native={}", dir.display());
            println!("cargo:rustc-link-lib=static=stdc++");
        }
        None => {
            println!(
                "cargo:warning=no libstdc++.a found by {}; linking libstdc++ dynamically",
                cxx
            );
            println!("cargo:rustc-link-lib=dylib=stdc++");
        }
    }
}

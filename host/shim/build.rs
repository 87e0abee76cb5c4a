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
//
// Compiling this script is itself on the critical path of a user's clean
// build, alone, before the C++ compile can start; at opt-level 0 every
// generic std helper it calls (iterator adaptors, closures, sorts, pattern
// searches) is compiled into it anew. So it is written in plain loops over
// few types, with the text helpers of text.rs.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process;
use std::process::Command;
use std::thread;
use std::time::SystemTime;

mod jobs;
mod text;
mod toolchain;
use text::{contains, find, trim, Lines};
use toolchain::Tool;

const SOURCE_DIRS: &[&str] = &["host", "syntax", "src"];
// This script's own files (cargo rebuilds and reruns it when they change,
// but says so only for the script's main file).
const SCRIPT_FILES: &[&str] = &[
    "host/shim/build.rs",
    "host/shim/jobs.rs",
    "host/shim/text.rs",
    "host/shim/toolchain.rs",
];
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
    let manifest_dir = PathBuf::from(cargo_env("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(cargo_env("OUT_DIR"));
    let target = match cargo_env("TARGET").into_string() {
        Ok(target) => target,
        Err(_) => panic!("TARGET is not text"),
    };
    let root = find_root(&manifest_dir);
    toolchain::declare_variables(&target);
    println!("cargo:rerun-if-env-changed=WEMBIC_CXX_CACHE");

    let sources = collect_sources(&root, &manifest_dir);
    let (tool, stdlib) = settle_compiler(base_compiler(&root, &target), &out_dir);

    let obj_dir = object_dir(&tool, &root, &out_dir);
    clean_temporaries(&obj_dir);
    let parts = unity_sources(&sources, part_count(sources.len()), &root, &out_dir);
    let objects = compile_all(&tool, &parts, &obj_dir);
    toolchain::archive(&target, &objects, &out_dir, LIBRARY);
    link_stdlib(&tool, stdlib, &target);
    link_args(&target);
}

// A variable cargo always sets for a build script.
fn cargo_env(name: &str) -> OsString {
    match env::var_os(name) {
        Some(value) => value,
        None => panic!("{} is not set", name),
    }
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
    tool.arg(if tool.is_msvc() { "/I" } else { "-I" });
    tool.args.push(root.as_os_str().to_os_string());
    if contains(target, "windows-gnu") {
        tool.arg("-Wa,-mbig-obj");
    }
    tool
}

// The compiler as it will run, once the probe has found it usable, and the
// standard library its headers belong to.
fn settle_compiler(mut tool: Tool, out_dir: &Path) -> (Tool, Stdlib) {
    let probed = probe_compiler(&tool, out_dir);
    settle_opt_flag(&mut tool, probed.gcc, probed.clang);
    (tool, probed.stdlib)
}

// The default optimisation flag as the compiler takes it: clang's `z` is
// -Oz, as the cc crate passes it (GCC before 12 has no -Oz, so it keeps
// -Os); and GCC's level 0 is -Og. The user's CXXFLAGS come after the
// default, so a level of their own still wins.
fn settle_opt_flag(tool: &mut Tool, gcc: bool, clang: bool) {
    let at = match tool.opt_flag {
        Some(at) => at,
        None => return,
    };
    let level = toolchain::opt_level();
    if clang && level == "z" {
        tool.args[at] = "-Oz".into();
    }
    if gcc && level == "0" {
        // Inside rustc, GCC's -O0 code makes the expansion of a large
        // handler cost 1.44 times what the floor macro adds, -Og 1.2 times;
        // -Og costs about a quarter more compile time (g++ 12: 5.7 G against
        // 4.5 G instructions for the core), which is the cheaper way there:
        // forcing the per-token accessors inline at -O0 cost more and still
        // left 1.32. clang's -Og is its -O1, three times the compile time,
        // so clang stays at -O0.
        tool.args[at] = "-Og".into();
        if !names_opt_level(&tool.args[at + 1..]) {
            let after = tool.args.split_off(at + 1);
            for pass in GCC_OG_PASSES_OFF {
                tool.arg(pass);
            }
            tool.args.extend(after);
        }
    }
}

// What makes -Og code run about three times as fast as -O0 is inlining and
// register allocation; these of its passes add little to that and cost
// about a seventh of the core's compile at -Og (g++ 12, the two unity files
// of a 2-core build: 0.94 CPU-s with them off, 1.08 with them on, 0.77 at
// -O0), while the expanding core runs 1.5% more instructions (7% with the
// dominator, jump-threading and loop-header passes off too, which are kept
// for that). With a -O of the user's own in CXXFLAGS none is added: GCC
// keeps an explicit -fno- over a later -O, which would weaken the user's.
const GCC_OG_PASSES_OFF: &[&str] = &[
    "-fno-tree-copy-prop",
    "-fno-forward-propagate",
    "-fno-tree-fre",
    "-fno-tree-ccp",
    "-fno-tree-ter",
    "-fno-tree-coalesce-vars",
    "-fno-split-wide-types",
    "-fno-cprop-registers",
    "-fno-compare-elim",
    "-fno-combine-stack-adjustments",
    "-fno-guess-branch-probability",
    "-fno-reorder-blocks",
    "-fno-tree-sink",
    "-fno-tree-slsr",
    "-fno-shrink-wrap",
    "-fno-ipa-pure-const",
    "-fno-ipa-reference",
    "-fno-ipa-reference-addressable",
    "-fno-ipa-profile",
    "-fno-tree-dce",
    "-fno-tree-builtin-call-dce",
];

// Whether the flags set an optimisation level (-O, -O2, -Og, ...).
fn names_opt_level(flags: &[OsString]) -> bool {
    for flag in flags {
        if let Some(flag) = flag.to_str() {
            if flag.starts_with("-O") {
                return true;
            }
        }
    }
    false
}

// The repository root: the nearest directory up from the manifest that holds
// the core (the crate itself, or a fixture somewhere below it).
fn find_root(manifest_dir: &Path) -> PathBuf {
    let mut dir = Some(manifest_dir);
    while let Some(d) = dir {
        let host = d.join("host");
        if host.join("c_abi.h").is_file() && host.join("shim").is_dir() {
            return d.to_path_buf();
        }
        dir = d.parent();
    }
    panic!("no host/c_abi.h above {}", manifest_dir.display());
}

// A C++ source and what it adds to a unity file's compile time
// (FILE_WEIGHT).
struct Source {
    path: PathBuf,
    weight: u64,
}

// What a source file adds to a unity file's compile time, besides its code
// (code_size): the standard-library templates it instantiates and the inline
// code of the headers it uses cost a small file about as much as this many
// bytes of its own code (measured on the core with g++ -Og, CPU time of the
// two parts a 2-core build writes: by file sizes alone the longer took 25%
// more than the shorter; by sizes and this weight 20-29%; by code sizes and
// this weight 9-16%, the longer part about 9% shorter).
const FILE_WEIGHT: u64 = 6000;

// The core's sources, then a fixture's `cpp/`, heaviest first (by name
// where two weigh the same), the order unity_sources deals them in.
fn collect_sources(root: &Path, manifest_dir: &Path) -> Vec<Source> {
    let mut sources = Vec::new();
    for dir in SOURCE_DIRS {
        add_cpp_files(&root.join(dir), &mut sources);
    }
    for file in SCRIPT_FILES {
        println!("cargo:rerun-if-changed={}", root.join(file).display());
    }
    // The root is the manifest's folder itself or one above it.
    if manifest_dir.as_os_str() != root.as_os_str() {
        add_cpp_files(&manifest_dir.join("cpp"), &mut sources);
    }
    sources
}

// Adds the folder's .cpp files to `sources` in their place by weight, and
// has cargo rerun the build when one of them or of the folder's headers
// changes (each file by name: naming the folder would rerun it for the
// shim's Rust files in host/shim/ too); a missing folder has none.
fn add_cpp_files(dir: &Path, sources: &mut Vec<Source>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) if e.kind() == io::ErrorKind::NotFound => return,
        Err(e) => fail("read", dir, e),
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(e) => fail("read", dir, e),
        };
        let ext = path.extension();
        let cpp = ext == Some(OsStr::new("cpp"));
        if !(cpp || ext == Some(OsStr::new("h")) || ext == Some(OsStr::new("def")))
            || !path.is_file()
        {
            continue;
        }
        println!("cargo:rerun-if-changed={}", path.display());
        if !cpp {
            continue;
        }
        let weight = code_size(&path) + FILE_WEIGHT;
        let mut at = 0;
        while at < sources.len() && goes_before(&sources[at], weight, &path) {
            at += 1;
        }
        sources.insert(at, Source { path, weight });
    }
}

// Whether `source` comes before a file of `weight` at `path`: heavier
// first, then by the paths' bytes (only a tie-break, so std's comparison
// by components is not needed).
fn goes_before(source: &Source, weight: u64, path: &Path) -> bool {
    source.weight > weight
        || (source.weight == weight && source.path.as_os_str() < path.as_os_str())
}

// The bytes of a source's code: its comments left out (the core's files
// differ most in how much of them is comment) and a run of blanks counted
// as one. A file that cannot be read weighs nothing here; its compile will
// say why.
fn code_size(path: &Path) -> u64 {
    let text = match fs::read(path) {
        Ok(text) => text,
        Err(_) => return 0,
    };
    let (mut size, mut at, mut blank) = (0, 0, false);
    while at < text.len() {
        let next = if at + 1 < text.len() { text[at + 1] } else { 0 };
        match (text[at], next) {
            (b'/', b'/') => {
                while at < text.len() && text[at] != b'\n' {
                    at += 1;
                }
                continue;
            }
            (b'/', b'*') => {
                at += 2;
                while at < text.len()
                    && !(text[at] == b'*' && at + 1 < text.len() && text[at + 1] == b'/')
                {
                    at += 1;
                }
                at += 2;
                continue;
            }
            (b, _) if b.is_ascii_whitespace() => {
                if !blank {
                    size += 1;
                }
                blank = true;
            }
            _ => {
                size += 1;
                blank = false;
            }
        }
        at += 1;
    }
    size
}

// A failed file operation of our own, which no setting of the user's causes.
fn fail(action: &str, path: &Path, e: io::Error) -> ! {
    panic!("cannot {} {}: {}", action, path.display(), e)
}

// The standard library a compiler's headers belong to.
enum Stdlib {
    Libstdcxx,
    Libcxx,
    Msvc,
    Unknown,
}

// What the probe learnt: the standard library, and whether the compiler is
// GCC (not clang, which defines __GNUC__ too) or clang.
struct Probed {
    stdlib: Stdlib,
    gcc: bool,
    clang: bool,
}

// Preprocesses a small file with the flags of the real build: this finds a
// missing compiler, one too old for C++20 and missing headers before the
// core is compiled, and asks the headers which compiler and standard
// library they are.
fn probe_compiler(tool: &Tool, out_dir: &Path) -> Probed {
    let probe = out_dir.join("wembic_probe.cpp");
    if let Err(e) = fs::write(&probe, PROBE) {
        fail("write", &probe, e);
    }
    let mut cmd = tool.command();
    cmd.arg(if tool.is_msvc() { "/E" } else { "-E" });
    cmd.arg(&probe);
    let output = match cmd.output() {
        Ok(output) => output,
        Err(e) => stop(&format!(
            "cannot run the C++ compiler `{}`: {}",
            tool.program.display(),
            e
        )),
    };
    if !output.status.success() {
        stop(&format!(
            "the C++ compiler `{}` cannot build C++20 here.\n  command: {:?}\n  it said:\n    {}",
            tool.program.display(),
            *cmd,
            first_lines(&String::from_utf8_lossy(&output.stderr), 6)
        ));
    }
    let mut probed = Probed {
        stdlib: Stdlib::Unknown,
        gcc: false,
        clang: false,
    };
    let mut stdlib_seen = false;
    let stdout = String::from_utf8_lossy(&output.stdout);
    let mut lines = Lines(&stdout);
    while let Some(line) = lines.next_line() {
        let line = trim(line);
        match line.strip_prefix("wembic_stdlib=") {
            Some(name) if !stdlib_seen => {
                stdlib_seen = true;
                probed.stdlib = match name {
                    "libstdc++" => Stdlib::Libstdcxx,
                    "libc++" => Stdlib::Libcxx,
                    "msvc" => Stdlib::Msvc,
                    _ => Stdlib::Unknown,
                };
            }
            _ => {
                probed.gcc |= line == "wembic_compiler=gcc";
                probed.clang |= line == "wembic_compiler=clang";
            }
        }
    }
    probed
}

// The first `count` lines of `text` that are not blank, indented as the
// probe's message shows them.
fn first_lines(text: &str, count: usize) -> String {
    let mut shown = String::new();
    let mut left = count;
    let mut lines = Lines(text);
    while let Some(line) = lines.next_line() {
        if left == 0 {
            break;
        }
        if trim(line).is_empty() {
            continue;
        }
        if left < count {
            shown.push_str("\n    ");
        }
        shown.push_str(line);
        left -= 1;
    }
    shown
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
#if defined(__clang__)
wembic_compiler=clang
#elif defined(__GNUC__)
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
    let key = format!("{:?}\n{}", *tool.command(), root.display());
    let dir = base.join(format!("{:016x}", fnv1a(key.as_bytes())));
    if let Err(e) = fs::create_dir_all(&dir) {
        fail("create", &dir, e);
    }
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
    if let Ok(n) = env::var("NUM_JOBS") {
        if let Some(n) = text::decimal(&n) {
            return (n as usize).max(1);
        }
    }
    match thread::available_parallelism() {
        Ok(n) => n.get(),
        Err(_) => 1,
    }
}

fn part_count(sources: usize) -> usize {
    jobs().min(MAX_PARTS).min(sources).max(1)
}

// Sources (heaviest first) dealt into `parts` unity files of #includes, each
// onto the lightest file so the parts take about as long. A unity file is
// named by what it includes, since the object cache may be shared with
// crates whose source sets differ (the test fixtures add files of their
// own), and it is rewritten only when its text changes, so that up_to_date
// keeps working.
fn unity_sources(sources: &[Source], parts: usize, root: &Path, out_dir: &Path) -> Vec<PathBuf> {
    let mut loads = [0u64; MAX_PARTS];
    const EMPTY: String = String::new();
    let mut texts = [EMPTY; MAX_PARTS];
    for source in sources {
        let mut lightest = 0;
        for part in 1..parts {
            if loads[part] < loads[lightest] {
                lightest = part;
            }
        }
        loads[lightest] += source.weight;
        texts[lightest].push_str("#include \"");
        texts[lightest].push_str(&include_name(&source.path, root));
        texts[lightest].push_str("\"\n");
    }
    let mut files = Vec::new();
    for text in &texts {
        if !text.is_empty() {
            files.push(write_unity_file(text, out_dir));
        }
    }
    files
}

// A source as a unity file names it: by its path below the include root (the
// compile's -I), with '/' between the folders. The checkout's own path, which
// may hold any character (a '"' would end the name, and an #include has no
// escapes), stays out of the file; the names below it are this repository's.
fn include_name(source: &Path, root: &Path) -> String {
    let relative = match source.strip_prefix(root) {
        Ok(relative) => relative,
        Err(_) => panic!("{} is not below {}", source.display(), root.display()),
    };
    let mut name = String::new();
    for part in relative.iter() {
        let part = match part.to_str() {
            Some(part) if !contains(part, "\"") && !contains(part, "\n") => part,
            _ => panic!("{} cannot be named in an #include", relative.display()),
        };
        if !name.is_empty() {
            name.push('/');
        }
        name.push_str(part);
    }
    name
}

fn write_unity_file(text: &str, out_dir: &Path) -> PathBuf {
    let path = out_dir.join(format!("unity_{:016x}.cpp", fnv1a(text.as_bytes())));
    match fs::read_to_string(&path) {
        Ok(old) if old == text => {}
        _ => {
            if let Err(e) = fs::write(&path, text) {
                fail("write", &path, e);
            }
        }
    }
    path
}

// The stale unity files compile side by side, each in a compiler process of
// its own, as many at once as cargo's jobserver gives tokens for (jobs.rs).
fn compile_all(tool: &Tool, sources: &[PathBuf], obj_dir: &Path) -> Vec<PathBuf> {
    let ext = if tool.is_msvc() { "obj" } else { "o" };
    let mut objects = Vec::new();
    let mut compiles = Vec::new();
    let mut jobs = Vec::new();
    for source in sources {
        let object =
            obj_dir.join(Path::new(source.file_stem().unwrap_or_default()).with_extension(ext));
        if tool.is_msvc() || !up_to_date(&object) {
            let compile = Compile::new(tool, &object);
            jobs.push(compile.job(tool, source));
            compiles.push(compile);
        }
        objects.push(object);
    }
    let outputs = jobs::run_all(&mut jobs);
    let mut failed = false;
    for (at, output) in outputs.into_iter().enumerate() {
        failed |= !compiles[at].finish(&jobs[at].cmd, output);
    }
    if failed {
        eprintln!("error: the C++ core of wembic_sdk_macro failed to compile");
        process::exit(1);
    }
    objects
}

// One compile's files. It writes temporary names, renamed when it succeeds,
// so an interrupted or concurrent build never leaves a half-written object
// that looks fresh; the names hold the script's process id, so that a later
// build can tell a killed build's leftovers (clean_temporaries).
struct Compile {
    // Whether the compiler writes a dependency file (cl.exe does not).
    deps: bool,
    tmp_obj: PathBuf,
    tmp_dep: PathBuf,
    object: PathBuf,
}

impl Compile {
    fn new(tool: &Tool, object: &Path) -> Compile {
        Compile {
            deps: !tool.is_msvc(),
            tmp_obj: temporary(object, "o"),
            tmp_dep: temporary(object, "d"),
            object: object.to_path_buf(),
        }
    }

    fn job(&self, tool: &Tool, source: &Path) -> jobs::Job {
        let mut cmd = tool.command();
        if tool.is_msvc() {
            let mut out = OsString::from("/Fo");
            out.push(&self.tmp_obj);
            cmd.arg("/c").arg(source).arg(out);
        } else {
            cmd.arg("-MMD").arg("-MF").arg(&self.tmp_dep);
            cmd.arg("-c").arg(source).arg("-o").arg(&self.tmp_obj);
        }
        jobs::Job::new(cmd, temporary(&self.object, "log"))
    }

    // Puts the compiler's object in place; says why not if it failed. The
    // command is shown if the compile failed.
    fn finish(&self, cmd: &Command, output: io::Result<process::Output>) -> bool {
        let output = match output {
            Ok(output) => output,
            Err(e) => {
                eprintln!("cannot run {:?}: {}", cmd, e);
                return false;
            }
        };
        if !output.status.success() {
            let _ = fs::remove_file(&self.tmp_obj);
            let _ = fs::remove_file(&self.tmp_dep);
            eprintln!(
                "{:?} failed:\n{}{}",
                cmd,
                String::from_utf8_lossy(&output.stdout),
                String::from_utf8_lossy(&output.stderr)
            );
            return false;
        }
        let mut renamed = Ok(());
        if self.deps {
            renamed = fs::rename(&self.tmp_dep, self.object.with_extension("d"));
        }
        if renamed.is_ok() {
            renamed = fs::rename(&self.tmp_obj, &self.object);
        }
        match renamed {
            Ok(()) => true,
            Err(e) => {
                eprintln!("{}", e);
                false
            }
        }
    }
}

// The temporary beside `object` that this process writes in place of its
// file with extension `ext`: unity_<hash>.tmp<pid>.<ext>.
fn temporary(object: &Path, ext: &str) -> PathBuf {
    object.with_extension(format!("{}{}.{}", TMP_TAG, process::id(), ext))
}

const TMP_TAG: &str = "tmp";

// A temporary older than this is left over whatever its name says (the
// process id may have been reused): a compiler writes its output in its last
// seconds, and the script renames it straight after.
const STALE_AFTER_SECS: u64 = 3600;

// Removes the temporaries of builds that were killed mid-compile: those
// whose process is gone, or that are old.
fn clean_temporaries(obj_dir: &Path) {
    let entries = match fs::read_dir(obj_dir) {
        Ok(entries) => entries,
        Err(_) => return,
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(_) => continue,
        };
        let pid = match temporary_owner(&path) {
            Some(pid) => pid,
            None => continue,
        };
        let old = match mtime(&path) {
            Some(t) => match t.elapsed() {
                Ok(age) => age.as_secs() > STALE_AFTER_SECS,
                Err(_) => false,
            },
            None => false,
        };
        if pid != process::id() && (old || jobs::process_alive(pid) == Some(false)) {
            let _ = fs::remove_file(&path);
        }
    }
}

// The process id in a temporary's name (`unity_<hash>.tmp<pid>.<ext>`).
fn temporary_owner(path: &Path) -> Option<u32> {
    let name = path.file_name()?.to_str()?;
    let rest = name.strip_prefix("unity_")?;
    let at = find(rest, ".")?;
    let rest = rest[at + 1..].strip_prefix(TMP_TAG)?;
    let end = find(rest, ".")?;
    text::decimal(&rest[..end])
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
    let mut words = MakeWords(deps.chars());
    // The rule's target: words up to the one that ends in its ':'.
    loop {
        match words.next_word() {
            Some(word) if word.ends_with(':') => break,
            Some(_) => {}
            None => return false,
        }
    }
    let mut any = false;
    while let Some(file) = words.next_word() {
        any = true;
        match mtime(Path::new(&file)) {
            Some(t) if t <= built => {}
            _ => return false,
        }
    }
    any
}

// The words of a make rule as the compiler writes its dependency file, with
// make's escapes undone: `$$` is `$`; a backslash before a space, a tab or
// `#` escapes it, and a pair of backslashes there is one backslash;
// backslash-newline continues the line; other backslashes (a Windows
// path's) are themselves.
struct MakeWords<'a>(std::str::Chars<'a>);

impl MakeWords<'_> {
    fn peek(&self) -> Option<char> {
        self.0.clone().next()
    }

    fn next_word(&mut self) -> Option<String> {
        let mut word = String::new();
        while let Some(c) = self.0.next() {
            match c {
                '\\' => {
                    let mut run = 1;
                    while self.peek() == Some('\\') {
                        self.0.next();
                        run += 1;
                    }
                    match self.peek() {
                        Some(' ') | Some('\t') | Some('#') => {
                            for _ in 0..run / 2 {
                                word.push('\\');
                            }
                            if run % 2 == 1 {
                                word.extend(self.0.next());
                            }
                        }
                        Some('\n') | Some('\r') if run == 1 => {
                            self.0.next();
                            if self.peek() == Some('\n') {
                                self.0.next();
                            }
                            if !word.is_empty() {
                                return Some(word);
                            }
                        }
                        _ => {
                            for _ in 0..run {
                                word.push('\\');
                            }
                        }
                    }
                }
                '$' => {
                    if self.peek() == Some('$') {
                        self.0.next();
                    }
                    word.push('$');
                }
                _ if c.is_whitespace() => {
                    if !word.is_empty() {
                        return Some(word);
                    }
                }
                _ => word.push(c),
            }
        }
        if word.is_empty() {
            None
        } else {
            Some(word)
        }
    }
}

fn mtime(path: &Path) -> Option<SystemTime> {
    match fs::metadata(path) {
        Ok(meta) => meta.modified().ok(),
        Err(_) => None,
    }
}

// The C++ library: the one CXXSTDLIB names, else the one the compiler's
// headers came from. Linux and the other ELF systems take libstdc++ (and
// libc++ outside FreeBSD) statically when the archive is there: the macro
// is a library loaded into rustc, where the dynamic loader finds the
// system's libstdc++.so, which can be older than the one a compiler that is
// not the system's (a newer GCC, a clang with its own libc++) built the
// core against, and the macro would then fail to load; with the archive in
// it, its symbols hidden (link_args), it needs no runtime of the machine's
// and shares none with rustc's own C++. macOS and FreeBSD ship libc++ with
// the system, and MSVC's objects name their runtime themselves.
fn link_stdlib(tool: &Tool, stdlib: Stdlib, target: &str) {
    if let Some(named) = toolchain::setting("CXXSTDLIB", target) {
        link_named_stdlib(tool, &named);
        return;
    }
    let system_libcxx = contains(target, "apple") || contains(target, "freebsd");
    match stdlib {
        Stdlib::Msvc => {}
        Stdlib::Libcxx if system_libcxx => println!("cargo:rustc-link-lib=dylib=c++"),
        Stdlib::Libcxx => link_libcxx(tool),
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

// CXXSTDLIB as the cc crate reads it: empty links no C++ library, a name
// is passed on as `rustc-link-lib=NAME` (so `dylib=stdc++` and
// `static=stdc++` work too); for a static one the archive's folder is
// searched, found as the default's is.
fn link_named_stdlib(tool: &Tool, named: &str) {
    if named.is_empty() {
        return;
    }
    if let Some(name) = named.strip_prefix("static=") {
        if !tool.is_msvc() {
            if let Some(dir) = find_archive(tool, &format!("lib{}.a", name)) {
                println!("cargo:rustc-link-search=native={}", dir.display());
            }
        }
    }
    println!("cargo:rustc-link-lib={}", named);
}

// libc++ statically when both of its archives are there.
fn link_libcxx(tool: &Tool) {
    let cxx = find_archive(tool, "libc++.a");
    let abi = find_archive(tool, "libc++abi.a");
    match (cxx, abi) {
        (Some(cxx), Some(abi)) => {
            println!("cargo:rustc-link-search=native={}", cxx.display());
            println!("cargo:rustc-link-search=native={}", abi.display());
            println!("cargo:rustc-link-lib=static=c++");
            println!("cargo:rustc-link-lib=static=c++abi");
        }
        _ => println!("cargo:rustc-link-lib=dylib=c++"),
    }
}

// The folder of a library archive as the compiler finds it, asked with the
// whole command of the build (the flags can select a target, a sysroot or a
// standard library).
fn find_archive(tool: &Tool, name: &str) -> Option<PathBuf> {
    let mut cmd = tool.command();
    cmd.arg(format!("-print-file-name={}", name));
    let output = cmd.output().ok()?;
    if !output.status.success() {
        return None;
    }
    let path = PathBuf::from(trim(&String::from_utf8_lossy(&output.stdout)));
    if !(path.is_absolute() && path.is_file()) {
        return None;
    }
    // The archive's own folder, not a system folder holding a link to it.
    let path = fs::canonicalize(&path).unwrap_or(path);
    Some(path.parent()?.to_path_buf())
}

// A definition missing from the core must fail here: rustc cannot load a
// library with an undefined symbol and would only say it found no crate.
// Nothing from an archive (the core, the C++ library, Rust's std) is
// exported: rustc's own export list sees to that on current toolchains, not
// on 1.63. Both are GNU ld options; Apple's linker already refuses undefined
// symbols in a dylib, and MSVC's exports only what is marked.
fn link_args(target: &str) {
    if contains(target, "apple") || contains(target, "msvc") {
        return;
    }
    println!("cargo:rustc-link-arg=-Wl,--no-undefined");
    println!("cargo:rustc-link-arg=-Wl,--exclude-libs,ALL");
}

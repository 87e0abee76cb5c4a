// The host's C++ compiler and archiver, chosen the way Rust crates with C or
// C++ code choose them, so a user's settings mean here what they mean to
// every other such crate.
//
// Each setting is looked up host-first: `<VAR>_<target>`,
// `<VAR>_<target with underscores>`, `HOST_<VAR>` (`TARGET_<VAR>` when
// cross-compiling, which a proc macro's build never is: cargo builds it for
// the host), then `<VAR>`, for CXX, CXXFLAGS and AR. A user whose own crate
// cross-compiles C++ keeps the target's settings out of this build by
// setting the host ones.
//
// Outside MSVC the lookup and the default flags are simple enough to do
// here, and doing them here spares every user's clean build the compile of a
// build dependency that sits on the critical path before our own compile can
// start. On an MSVC host the `cc` crate (a build dependency only there) finds
// Visual Studio's compiler and archiver and the environment they need, which
// is far more than a variable lookup.

use std::env;
use std::ffi::OsString;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::Command;

#[cfg(not(target_env = "msvc"))]
use crate::text::{ascii_words, contains, find, trim, words};

// Compiler families, as far as their flags differ.
pub enum Family {
    // GCC, clang and everything else that takes their flags.
    Gnu,
    // cl.exe and clang-cl.
    Msvc,
}

// A compiler (or archiver) command: the program, a caching wrapper in front
// of it if one was named, and the arguments every run gets; on MSVC also
// the environment Visual Studio's tools need.
pub struct Tool {
    pub program: PathBuf,
    pub wrapper: Option<PathBuf>,
    pub args: Vec<OsString>,
    #[cfg(target_env = "msvc")]
    pub env: Vec<(OsString, OsString)>,
    pub family: Family,
    // Where in `args` the default optimisation flag is, to be made the
    // compiler's own once the probe has told GCC from clang.
    pub opt_flag: Option<usize>,
}

impl Tool {
    fn new(program: PathBuf, family: Family) -> Tool {
        Tool {
            program,
            wrapper: None,
            args: Vec::new(),
            #[cfg(target_env = "msvc")]
            env: Vec::new(),
            family,
            opt_flag: None,
        }
    }

    // The command is never dropped: the script ends soon after running it,
    // and Command's drop code (its map of environment changes) would be a
    // sizeable part of the script's own compile.
    pub fn command(&self) -> ManuallyDrop<Command> {
        let mut cmd = ManuallyDrop::new(match &self.wrapper {
            Some(wrapper) => Command::new(wrapper),
            None => Command::new(&self.program),
        });
        if self.wrapper.is_some() {
            cmd.arg(&self.program);
        }
        for arg in &self.args {
            cmd.arg(arg);
        }
        #[cfg(target_env = "msvc")]
        for (key, value) in &self.env {
            cmd.env(key, value);
        }
        cmd
    }

    pub fn is_msvc(&self) -> bool {
        matches!(self.family, Family::Msvc)
    }

    pub fn arg(&mut self, arg: &str) {
        self.args.push(arg.into());
    }
}

// The settings the lookup reads, each under the names of lookup_order.
const SETTINGS: &[&str] = &["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"];

// Tells cargo to rerun the build when any variable the lookup reads changes.
pub fn declare_variables(target: &str) {
    for var in SETTINGS {
        for name in &lookup_order(var, target) {
            println!("cargo:rerun-if-env-changed={}", name);
        }
    }
    println!("cargo:rerun-if-env-changed=CRATE_CC_NO_DEFAULTS");
    println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
}

// The names a setting is looked up under, first to last.
fn lookup_order(var: &str, target: &str) -> [String; 4] {
    let kind = if host() == target { "HOST" } else { "TARGET" };
    [
        format!("{}_{}", var, target),
        format!("{}_{}", var, underscored(target)),
        format!("{}_{}", kind, var),
        var.to_string(),
    ]
}

fn underscored(target: &str) -> String {
    let mut name = String::with_capacity(target.len());
    for c in target.chars() {
        name.push(if c == '-' { '_' } else { c });
    }
    name
}

// The first of the variable's names that is set.
pub fn setting(var: &str, target: &str) -> Option<String> {
    for name in &lookup_order(var, target) {
        if let Ok(value) = env::var(name) {
            return Some(value);
        }
    }
    None
}

fn host() -> String {
    env::var("HOST").unwrap_or_default()
}

// The C++ compiler with the default flags for the optimisation level cargo
// chose (OPT_LEVEL, DEBUG), then the user's CXXFLAGS; the flags of our own
// build go after those.
#[cfg(not(target_env = "msvc"))]
pub fn compiler(target: &str) -> Tool {
    let mut tool = match setting("CXX", target) {
        // A CXX of only blanks names nothing, and the default stands.
        Some(named) if !trim(&named).is_empty() => named_tool(&named),
        _ => {
            let mut tool = Tool::new(PathBuf::from(default_compiler(target)), Family::Gnu);
            tool.wrapper = rustc_wrapper();
            tool
        }
    };
    if env::var_os("CRATE_CC_NO_DEFAULTS").is_none() {
        default_flags(&mut tool, target);
    }
    if let Some(flags) = setting("CXXFLAGS", target) {
        let mut flags = ascii_words(&flags);
        while let Some(flag) = flags.next_word() {
            tool.arg(flag);
        }
    }
    tool
}

#[cfg(target_env = "msvc")]
pub fn compiler(_target: &str) -> Tool {
    let found = cc::Build::new().cpp(true).warnings(false).get_compiler();
    let family = if found.is_like_msvc() {
        Family::Msvc
    } else {
        Family::Gnu
    };
    let mut tool = Tool::new(found.path().to_path_buf(), family);
    tool.args = found.args().to_vec();
    tool.env = found.env().to_vec();
    tool
}

// CXX as the user wrote it: a path as it stands, or words: an optional
// caching wrapper, the compiler, and arguments.
#[cfg(not(target_env = "msvc"))]
fn named_tool(named: &str) -> Tool {
    let as_path = PathBuf::from(trim(named));
    if as_path.exists() {
        let family = family_of(stem(&as_path));
        return Tool::new(as_path, family);
    }
    let mut words = words(named);
    let first = words.next_word().unwrap_or("");
    let mut wrapper = None;
    let mut program = first;
    if is_wrapper(stem(Path::new(first))) {
        if let Some(next) = words.next_word() {
            wrapper = Some(PathBuf::from(first));
            program = next;
        }
    }
    let mut tool = Tool::new(PathBuf::from(program), family_of(stem(Path::new(program))));
    tool.wrapper = match wrapper {
        Some(wrapper) => Some(wrapper),
        None => rustc_wrapper(),
    };
    while let Some(word) = words.next_word() {
        // clang in cl.exe's mode takes cl.exe's flags.
        if word == "--driver-mode=cl" {
            tool.family = Family::Msvc;
        }
        tool.arg(word);
    }
    tool
}

// Compiler caches that can stand in front of the compiler in CXX.
#[cfg(not(target_env = "msvc"))]
fn is_wrapper(stem: &str) -> bool {
    matches!(stem, "ccache" | "distcc" | "sccache" | "icecc" | "cachepot")
}

// A file name without its folder and extension ("" if it is not text).
#[cfg(not(target_env = "msvc"))]
fn stem(path: &Path) -> &str {
    match path.file_stem() {
        Some(stem) => stem.to_str().unwrap_or(""),
        None => "",
    }
}

// cl.exe-style drivers take other flags; everything else takes GCC's.
#[cfg(not(target_env = "msvc"))]
fn family_of(stem: &str) -> Family {
    let stem = stem.to_ascii_lowercase();
    if stem == "cl" || contains(&stem, "clang-cl") {
        Family::Msvc
    } else {
        Family::Gnu
    }
}

// A compiler cache that RUSTC_WRAPPER names serves C++ compiles too.
#[cfg(not(target_env = "msvc"))]
fn rustc_wrapper() -> Option<PathBuf> {
    let wrapper = PathBuf::from(env::var_os("RUSTC_WRAPPER")?);
    match stem(&wrapper) {
        "sccache" | "cachepot" => Some(wrapper),
        _ => None,
    }
}

#[cfg(not(target_env = "msvc"))]
fn default_compiler(target: &str) -> &'static str {
    if contains(target, "windows") {
        "g++.exe"
    } else if contains(target, "solaris") || contains(target, "illumos") {
        "g++"
    } else {
        "c++"
    }
}

// The optimisation level and debug information cargo asked for, code fit for
// a shared library, and the word size or architecture the host's rustc runs
// at (which a multilib or universal compiler need not default to).
#[cfg(not(target_env = "msvc"))]
fn default_flags(tool: &mut Tool, target: &str) {
    let debug = matches!(env::var("DEBUG"), Ok(debug) if debug == "true");
    if tool.is_msvc() {
        tool.arg("-nologo");
        tool.arg("-MD");
        // cl.exe's levels: -O1 is for size, -O2 for speed, and there is no -O3.
        match opt_level().as_str() {
            "1" | "s" | "z" => tool.arg("-O1"),
            "2" | "3" => tool.arg("-O2"),
            _ => {}
        }
        if debug {
            tool.arg("-Z7");
        }
        return;
    }
    // Until the probe has told the compiler, `z` is -Os, which GCC and
    // clang both take (settle_opt_flag).
    tool.opt_flag = Some(tool.args.len());
    tool.args.push(match opt_level().as_str() {
        "z" => "-Os".into(),
        level => format!("-O{}", level).into(),
    });
    if debug {
        tool.arg("-g");
    }
    tool.arg("-ffunction-sections");
    tool.arg("-fdata-sections");
    if !contains(target, "windows") {
        tool.arg("-fPIC");
    }
    if contains(target, "apple") {
        tool.arg("-arch");
        tool.arg(match arch(target) {
            "aarch64" => "arm64",
            other => other,
        });
    } else if target == "x86_64-unknown-linux-gnux32" {
        tool.arg("-mx32");
    } else if target.starts_with("x86_64") {
        tool.arg("-m64");
    } else if target.starts_with("i686") || target.starts_with("i586") {
        tool.arg("-m32");
    }
}

// A target's architecture: its name up to the first '-'.
#[cfg(not(target_env = "msvc"))]
fn arch(target: &str) -> &str {
    match find(target, "-") {
        Some(end) => &target[..end],
        None => target,
    }
}

// The optimisation level cargo chose: 0, 1, 2, 3, s or z.
pub fn opt_level() -> String {
    env::var("OPT_LEVEL").unwrap_or_else(|_| "0".to_string())
}

// Archives `objects` as the static library `name` in `out_dir` and tells
// cargo to link it.
#[cfg(not(target_env = "msvc"))]
pub fn archive(target: &str, objects: &[PathBuf], out_dir: &Path, name: &str) {
    let library = out_dir.join(format!("lib{}.a", name));
    let _ = std::fs::remove_file(&library);
    let archiver = match setting("AR", target) {
        Some(archiver) => archiver,
        None if contains(target, "illumos") => "gar".to_string(),
        None => "ar".to_string(),
    };
    let mut cmd = ManuallyDrop::new(Command::new(&archiver));
    cmd.arg("crs").arg(&library);
    for object in objects {
        cmd.arg(object);
    }
    run_archiver(&mut cmd, &archiver);
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", name);
}

#[cfg(target_env = "msvc")]
pub fn archive(_target: &str, objects: &[PathBuf], _out_dir: &Path, name: &str) {
    let mut build = cc::Build::new();
    build.cpp(true).cpp_link_stdlib(None);
    for object in objects {
        build.object(object);
    }
    // Archives with lib.exe and prints the link lines itself.
    build.compile(name);
}

#[cfg(not(target_env = "msvc"))]
fn run_archiver(cmd: &mut Command, archiver: &str) {
    let problem = match cmd.output() {
        Ok(out) if out.status.success() => return,
        Ok(out) => format!(
            "the archiver `{}` failed:\n{}{}",
            archiver,
            String::from_utf8_lossy(&out.stdout),
            String::from_utf8_lossy(&out.stderr)
        ),
        Err(e) => format!(
            "cannot run the archiver `{}`: {}; name one with HOST_AR (or AR)",
            archiver, e
        ),
    };
    eprintln!("error: {}", problem);
    std::process::exit(1);
}

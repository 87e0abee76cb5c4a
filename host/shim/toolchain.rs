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
use std::path::{Path, PathBuf};
use std::process::Command;

// Compiler families, as far as their flags differ.
#[derive(Clone, Copy, PartialEq, Debug)]
pub enum Family {
    // GCC, clang and everything else that takes their flags.
    Gnu,
    // cl.exe and clang-cl.
    Msvc,
}

// A compiler (or archiver) command: the program, a caching wrapper in front
// of it if one was named, and the arguments and environment every run gets.
#[derive(Clone, Debug)]
pub struct Tool {
    pub program: PathBuf,
    pub wrapper: Option<PathBuf>,
    pub args: Vec<OsString>,
    pub env: Vec<(OsString, OsString)>,
    pub family: Family,
}

impl Tool {
    fn new(program: PathBuf, family: Family) -> Tool {
        Tool {
            program,
            wrapper: None,
            args: Vec::new(),
            env: Vec::new(),
            family,
        }
    }

    pub fn command(&self) -> Command {
        let mut cmd = match &self.wrapper {
            Some(wrapper) => {
                let mut cmd = Command::new(wrapper);
                cmd.arg(&self.program);
                cmd
            }
            None => Command::new(&self.program),
        };
        cmd.args(&self.args);
        for (k, v) in &self.env {
            cmd.env(k, v);
        }
        cmd
    }

    pub fn is_msvc(&self) -> bool {
        self.family == Family::Msvc
    }

    pub fn arg(&mut self, arg: &str) {
        self.args.push(arg.into());
    }
}

// The settings variables the lookup reads, in lookup order, for cargo's
// rerun-if-env-changed.
pub fn variables(target: &str) -> Vec<String> {
    let mut names = Vec::new();
    for var in &["CXX", "CXXFLAGS", "AR"] {
        names.extend(lookup_order(var, target));
    }
    for var in &["CRATE_CC_NO_DEFAULTS", "RUSTC_WRAPPER"] {
        names.push(var.to_string());
    }
    names
}

fn lookup_order(var: &str, target: &str) -> Vec<String> {
    let kind = if host() == target { "HOST" } else { "TARGET" };
    vec![
        format!("{}_{}", var, target),
        format!("{}_{}", var, target.replace('-', "_")),
        format!("{}_{}", kind, var),
        var.to_string(),
    ]
}

// The first of the variable's names that is set.
#[cfg(not(target_env = "msvc"))]
fn setting(var: &str, target: &str) -> Option<String> {
    lookup_order(var, target)
        .into_iter()
        .find_map(|name| env::var(name).ok())
}

fn host() -> String {
    env::var("HOST").unwrap_or_default()
}

// The C++ compiler with the default flags for the optimisation level cargo
// chose (OPT_LEVEL, DEBUG), then the user's CXXFLAGS; the flags of our own
// build go after those.
#[cfg(not(target_env = "msvc"))]
pub fn compiler(target: &str) -> Tool {
    // A CXX of only blanks names nothing, and the default stands.
    let mut tool = match setting("CXX", target).filter(|named| !named.trim().is_empty()) {
        Some(named) => named_tool(&named),
        None => {
            let mut tool = Tool::new(PathBuf::from(default_compiler(target)), Family::Gnu);
            tool.wrapper = rustc_wrapper();
            tool
        }
    };
    if env::var_os("CRATE_CC_NO_DEFAULTS").is_none() {
        default_flags(&mut tool, target);
    }
    for flag in setting("CXXFLAGS", target)
        .unwrap_or_default()
        .split_ascii_whitespace()
    {
        tool.arg(flag);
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
    let as_path = PathBuf::from(named.trim());
    if as_path.exists() {
        let family = family_of(&as_path);
        return Tool::new(as_path, family);
    }
    const WRAPPERS: &[&str] = &["ccache", "distcc", "sccache", "icecc", "cachepot"];
    let mut words = named.split_whitespace();
    let first = words.next().unwrap_or("");
    let mut wrapper = None;
    let mut program = first;
    if WRAPPERS.contains(&file_stem(first).as_str()) {
        if let Some(next) = words.next() {
            wrapper = Some(PathBuf::from(first));
            program = next;
        }
    }
    let mut tool = Tool::new(PathBuf::from(program), family_of(Path::new(program)));
    tool.wrapper = wrapper.or_else(rustc_wrapper);
    for word in words {
        tool.arg(word);
    }
    tool
}

#[cfg(not(target_env = "msvc"))]
fn file_stem(path: &str) -> String {
    Path::new(path)
        .file_stem()
        .map(|s| s.to_string_lossy().into_owned())
        .unwrap_or_default()
}

// cl.exe-style drivers take other flags; everything else takes GCC's.
#[cfg(not(target_env = "msvc"))]
fn family_of(program: &Path) -> Family {
    let stem = file_stem(&program.to_string_lossy()).to_ascii_lowercase();
    if stem == "cl" || stem.ends_with("clang-cl") {
        Family::Msvc
    } else {
        Family::Gnu
    }
}

// A compiler cache that RUSTC_WRAPPER names serves C++ compiles too.
#[cfg(not(target_env = "msvc"))]
fn rustc_wrapper() -> Option<PathBuf> {
    let wrapper = PathBuf::from(env::var_os("RUSTC_WRAPPER")?);
    let stem = file_stem(&wrapper.to_string_lossy());
    if stem == "sccache" || stem == "cachepot" {
        Some(wrapper)
    } else {
        None
    }
}

#[cfg(not(target_env = "msvc"))]
fn default_compiler(target: &str) -> &'static str {
    if target.contains("windows") {
        "g++.exe"
    } else if target.contains("solaris") || target.contains("illumos") {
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
    if tool.is_msvc() {
        tool.arg("-nologo");
        tool.arg("-MD");
        // cl.exe's levels: -O1 is for size, -O2 for speed, and there is no -O3.
        match opt_level().as_str() {
            "1" | "s" => tool.arg("-O1"),
            "2" | "3" => tool.arg("-O2"),
            _ => {}
        }
        return;
    }
    tool.arg(&format!("-O{}", opt_level()));
    if env::var("DEBUG").map(|d| d == "true").unwrap_or(false) {
        tool.arg("-g");
    }
    tool.arg("-ffunction-sections");
    tool.arg("-fdata-sections");
    if !target.contains("windows") {
        tool.arg("-fPIC");
    }
    if target.contains("apple") {
        let arch = match target.split('-').next().unwrap_or("") {
            "aarch64" => "arm64",
            other => other,
        };
        tool.arg("-arch");
        tool.arg(arch);
    } else if target == "x86_64-unknown-linux-gnux32" {
        tool.arg("-mx32");
    } else if target.starts_with("x86_64") {
        tool.arg("-m64");
    } else if target.starts_with("i686") || target.starts_with("i586") {
        tool.arg("-m32");
    }
}

// GCC has no -Oz; its nearest is -Os.
#[cfg(not(target_env = "msvc"))]
fn opt_level() -> String {
    match env::var("OPT_LEVEL")
        .unwrap_or_else(|_| "0".to_string())
        .as_str()
    {
        "z" => "s".to_string(),
        other => other.to_string(),
    }
}

// Archives `objects` as the static library `name` in `out_dir` and tells
// cargo to link it.
#[cfg(not(target_env = "msvc"))]
pub fn archive(target: &str, objects: &[PathBuf], out_dir: &Path, name: &str) {
    let library = out_dir.join(format!("lib{}.a", name));
    let _ = std::fs::remove_file(&library);
    let archiver = setting("AR", target).unwrap_or_else(|| {
        if target.contains("illumos") {
            "gar".to_string()
        } else {
            "ar".to_string()
        }
    });
    let mut cmd = Command::new(&archiver);
    cmd.arg("crs").arg(&library).args(objects);
    run_archiver(cmd, &archiver);
    link_library(out_dir, name);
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
fn run_archiver(mut cmd: Command, archiver: &str) {
    match cmd.output() {
        Ok(out) if out.status.success() => {}
        Ok(out) => {
            eprintln!(
                "error: the archiver `{}` failed:\n{}{}",
                archiver,
                String::from_utf8_lossy(&out.stdout),
                String::from_utf8_lossy(&out.stderr)
            );
            std::process::exit(1);
        }
        Err(e) => {
            eprintln!(
                "error: cannot run the archiver `{}`: {}; name one with HOST_AR (or AR)",
                archiver, e
            );
            std::process::exit(1);
        }
    }
}

#[cfg(not(target_env = "msvc"))]
fn link_library(out_dir: &Path, name: &str) {
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", name);
}

// Runs the compiles of the core side by side, as many at once as cargo's
// jobserver allows: the build script holds one of cargo's job tokens while
// it runs, and its first compiler runs on that one; each further compiler
// first takes a token from the jobserver and gives it back when it ends. In
// a workspace build other crates compile at the same time from the same
// tokens, so `cargo build -jN` runs at most N jobs in all.
//
// Cargo describes its jobserver in CARGO_MAKEFLAGS as make does:
// `--jobserver-auth=R,W` (older makes `--jobserver-fds=R,W`), two inherited
// file descriptors of a pipe holding one byte per free token;
// `--jobserver-auth=fifo:PATH`, a named pipe (make 4.4); on Windows
// `--jobserver-auth=NAME`, a named semaphore. Without a usable jobserver
// (none named, descriptors closed or not pipes) the compiles run one after
// another, which never oversubscribes.
//
// Waiting is for events only: on Unix `poll` on the jobserver and on the
// compilers' output pipes (a compiler that ends closes them), on Windows
// WaitForMultipleObjects on the semaphore and the compilers' processes.
// Tokens held are returned when a compile ends, and by Drop if the script
// panics.

use std::env;
use std::fs::File;
use std::io;
use std::mem::ManuallyDrop;
use std::path::PathBuf;
use std::process::{Command, ExitStatus, Output, Stdio};

use crate::text::ascii_words;

// A compile to run: its command, and a file its output may pass through
// (Windows, where the compiler's output cannot be waited for beside its
// process).
pub struct Job {
    pub cmd: ManuallyDrop<Command>,
    #[cfg(windows)]
    log: PathBuf,
}

impl Job {
    pub fn new(cmd: ManuallyDrop<Command>, log: PathBuf) -> Job {
        #[cfg(not(windows))]
        let _ = log;
        Job {
            cmd,
            #[cfg(windows)]
            log,
        }
    }
}

// What CARGO_MAKEFLAGS says of the jobserver: the last `--jobserver-auth=`
// or `--jobserver-fds=` wins, as in make.
fn auth() -> Option<String> {
    let flags = env::var("CARGO_MAKEFLAGS").ok()?;
    let mut found = None;
    let mut words = ascii_words(&flags);
    while let Some(word) = words.next_word() {
        let value = word
            .strip_prefix("--jobserver-auth=")
            .or_else(|| word.strip_prefix("--jobserver-fds="));
        if let Some(value) = value {
            found = Some(value.to_string());
        }
    }
    found
}

// Runs every job, at most one more at a time than tokens are free; the
// results come in the jobs' order.
pub fn run_all(jobs: &mut [Job]) -> Vec<io::Result<Output>> {
    let mut client = match auth() {
        Some(auth) => sys::Client::open(&auth),
        None => None,
    };
    let mut results = Vec::new();
    for _ in 0..jobs.len() {
        results.push(Err(io::Error::from(io::ErrorKind::Other)));
    }
    let mut running: Vec<sys::Running> = Vec::new();
    let mut next = 0;
    while next < jobs.len() || !running.is_empty() {
        if running.is_empty() {
            start(&mut jobs[next], next, None, &mut running, &mut results);
            next += 1;
            continue;
        }
        let asking = match &mut client {
            Some(client) if next < jobs.len() => Some(client),
            _ => None,
        };
        match sys::wait(asking, &mut running) {
            Event::Token => {
                start(
                    &mut jobs[next],
                    next,
                    client.as_mut(),
                    &mut running,
                    &mut results,
                );
                next += 1;
            }
            Event::NoJobserver => client = None,
            Event::Ended(at) => {
                let ended = running.swap_remove(at);
                let (held, index) = (ended.token, ended.index);
                results[index] = ended.finish();
                if let (true, Some(client)) = (held, client.as_mut()) {
                    client.release();
                }
            }
            Event::Nothing => {}
        }
    }
    results
}

// Starts job `index`, on a token just taken from `client` or on the
// script's own; a job that cannot start ends at once and gives its token
// back.
fn start(
    job: &mut Job,
    index: usize,
    client: Option<&mut sys::Client>,
    running: &mut Vec<sys::Running>,
    results: &mut [io::Result<Output>],
) {
    match sys::Running::spawn(job, index, client.is_some()) {
        Ok(started) => running.push(started),
        Err(e) => {
            results[index] = Err(e);
            if let Some(client) = client {
                client.release();
            }
        }
    }
}

// What a wait ended with.
pub enum Event {
    // A token was taken; the next job may start on it.
    Token,
    // The running job at this place has ended.
    Ended(usize),
    // The jobserver is gone or unusable; the rest run one at a time.
    NoJobserver,
    // Something else (output read, a signal); wait again.
    #[cfg_attr(not(unix), allow(dead_code))]
    Nothing,
}

// Whether process `pid` is running; None where that cannot be told.
pub fn process_alive(pid: u32) -> Option<bool> {
    sys::process_alive(pid)
}

fn output(status: ExitStatus, stdout: Vec<u8>, stderr: Vec<u8>) -> Output {
    Output {
        status,
        stdout,
        stderr,
    }
}

#[cfg(unix)]
mod sys {
    use super::{output, Event, File, Job, Output, Stdio};
    use std::fs::OpenOptions;
    use std::io::{self, Read};
    use std::os::raw::{c_int, c_short, c_void};
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    use std::os::unix::io::{AsRawFd, RawFd};
    use std::process::{Child, ChildStderr, ChildStdout};

    #[repr(C)]
    struct PollFd {
        fd: c_int,
        events: c_short,
        revents: c_short,
    }

    #[cfg(any(target_os = "linux", target_os = "l4re"))]
    type Nfds = std::os::raw::c_ulong;
    #[cfg(not(any(target_os = "linux", target_os = "l4re")))]
    type Nfds = std::os::raw::c_uint;

    extern "C" {
        fn poll(fds: *mut PollFd, nfds: Nfds, timeout: c_int) -> c_int;
        fn fcntl(fd: c_int, cmd: c_int, ...) -> c_int;
        fn kill(pid: c_int, signal: c_int) -> c_int;
        fn read(fd: c_int, buf: *mut c_void, count: usize) -> isize;
        fn write(fd: c_int, buf: *const c_void, count: usize) -> isize;
    }

    const ESRCH: i32 = 3;

    // Whether process `pid` runs (signal 0 checks without sending).
    pub fn process_alive(pid: u32) -> Option<bool> {
        if pid == 0 || pid > i32::MAX as u32 {
            return None;
        }
        // SAFETY: signal 0 only asks whether the process exists.
        if unsafe { kill(pid as c_int, 0) } == 0 {
            return Some(true);
        }
        Some(io::Error::last_os_error().raw_os_error() != Some(ESRCH))
    }

    const POLLIN: c_short = 0x1;
    const POLLNVAL: c_short = 0x20;
    const F_GETFD: c_int = 1;
    const F_GETFL: c_int = 3;
    const F_SETFL: c_int = 4;

    // O_NONBLOCK differs between systems; where it is not known here the
    // jobserver is not used (a blocking read could wait while the tokens
    // this script holds are due back, and two such scripts would wait on
    // each other).
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        not(any(target_arch = "mips", target_arch = "mips64", target_arch = "sparc64"))
    ))]
    const O_NONBLOCK: Option<c_int> = Some(0o4000);
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        any(target_arch = "mips", target_arch = "mips64")
    ))]
    const O_NONBLOCK: Option<c_int> = Some(0x80);
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        target_arch = "sparc64"
    ))]
    const O_NONBLOCK: Option<c_int> = Some(0x4000);
    #[cfg(any(
        target_os = "macos",
        target_os = "ios",
        target_os = "freebsd",
        target_os = "netbsd",
        target_os = "openbsd",
        target_os = "dragonfly"
    ))]
    const O_NONBLOCK: Option<c_int> = Some(0x4);
    #[cfg(any(target_os = "solaris", target_os = "illumos"))]
    const O_NONBLOCK: Option<c_int> = Some(0x80);
    #[cfg(not(any(
        target_os = "linux",
        target_os = "android",
        target_os = "macos",
        target_os = "ios",
        target_os = "freebsd",
        target_os = "netbsd",
        target_os = "openbsd",
        target_os = "dragonfly",
        target_os = "solaris",
        target_os = "illumos"
    )))]
    const O_NONBLOCK: Option<c_int> = None;

    // The jobserver's descriptors are used through read(2) and write(2)
    // themselves: a File made from a raw descriptor brings std's debug check
    // of it, and File's Read and Write, into this script's compile.
    pub struct Client {
        // Where tokens are read from and written back to: the inherited
        // descriptors, or both that of `own`.
        read_fd: RawFd,
        write_fd: RawFd,
        // The fifo, or on Linux the pipe opened afresh through /proc:
        // non-blocking without changing the description cargo and the
        // other clients share, and closed with the client. Without it the
        // shared description is made non-blocking for each read only.
        own: Option<File>,
        // The bytes taken, each to be written back as it was read (make
        // gives its tokens meanings by value).
        held: [u8; HELD_MAX],
        held_count: usize,
    }

    // More tokens than a build script's compiles can hold.
    const HELD_MAX: usize = 16;

    impl Client {
        pub fn open(auth: &str) -> Option<Client> {
            let nonblock = O_NONBLOCK?;
            let mut inherited = None;
            let path = match auth.strip_prefix("fifo:") {
                Some(path) => Some(path.to_string()),
                None => {
                    let comma = crate::text::find(auth, ",")?;
                    let read = inherited_pipe(&auth[..comma])?;
                    let write = inherited_pipe(&auth[comma + 1..])?;
                    inherited = Some((read, write));
                    if cfg!(any(target_os = "linux", target_os = "android")) {
                        Some(format!("/proc/self/fd/{}", read))
                    } else {
                        None
                    }
                }
            };
            let own = match path {
                Some(path) => OpenOptions::new()
                    .read(true)
                    .write(true)
                    .custom_flags(nonblock)
                    .open(path)
                    .ok(),
                None => None,
            };
            let (read_fd, write_fd) = match (&own, inherited) {
                (Some(file), _) if file.metadata().ok()?.file_type().is_fifo() => {
                    (file.as_raw_fd(), file.as_raw_fd())
                }
                (None, Some(ends)) => ends,
                _ => return None,
            };
            Some(Client {
                read_fd,
                write_fd,
                own,
                held: [0; HELD_MAX],
                held_count: 0,
            })
        }

        // One token if one is free now; Err when the jobserver is gone.
        fn try_acquire(&mut self) -> io::Result<bool> {
            if self.held_count == HELD_MAX {
                return Ok(false);
            }
            let mut byte = 0u8;
            let shared = self.own.is_none();
            // SAFETY: fcntl and read on a descriptor checked open, into one
            // live byte; the flags are restored straight after.
            let got = unsafe {
                let flags = if shared {
                    fcntl(self.read_fd, F_GETFL)
                } else {
                    0
                };
                if shared {
                    fcntl(self.read_fd, F_SETFL, flags | O_NONBLOCK.unwrap_or(0));
                }
                let got = read(self.read_fd, &mut byte as *mut u8 as *mut c_void, 1);
                if shared {
                    fcntl(self.read_fd, F_SETFL, flags);
                }
                got
            };
            match got {
                1 => {
                    self.held[self.held_count] = byte;
                    self.held_count += 1;
                    Ok(true)
                }
                0 => Err(io::Error::from(io::ErrorKind::UnexpectedEof)),
                _ => {
                    let e = io::Error::last_os_error();
                    match e.kind() {
                        io::ErrorKind::WouldBlock | io::ErrorKind::Interrupted => Ok(false),
                        _ => Err(e),
                    }
                }
            }
        }

        pub fn release(&mut self) {
            if self.held_count == 0 {
                return;
            }
            self.held_count -= 1;
            let byte = self.held[self.held_count];
            // SAFETY: one byte from a live buffer; a pipe takes it whole or
            // fails.
            if unsafe { write(self.write_fd, &byte as *const u8 as *const c_void, 1) } != 1 {
                println!(
                    "cargo:warning=cannot give a job token back to cargo: {}",
                    io::Error::last_os_error()
                );
            }
        }
    }

    impl Drop for Client {
        fn drop(&mut self) {
            while self.held_count > 0 {
                self.release();
            }
        }
    }

    // The inherited descriptor CARGO_MAKEFLAGS names, if it is open and,
    // where the system shows it in /dev/fd, a pipe: cargo passes the
    // jobserver's descriptors to build scripts, but a build run another way
    // may name descriptors that are closed, or reused for something else.
    fn inherited_pipe(text: &str) -> Option<RawFd> {
        let fd = crate::text::decimal(text)?;
        if fd > i32::MAX as u32 {
            return None;
        }
        let fd = fd as RawFd;
        // SAFETY: F_GETFD only asks; it fails on a closed descriptor.
        if unsafe { fcntl(fd, F_GETFD) } < 0 {
            return None;
        }
        match std::fs::metadata(format!("/dev/fd/{}", fd)) {
            Ok(meta) if !meta.file_type().is_fifo() => None,
            _ => Some(fd),
        }
    }

    // A compiler under way and what it has written so far.
    pub struct Running {
        pub index: usize,
        pub token: bool,
        child: Child,
        stdout: Option<ChildStdout>,
        stderr: Option<ChildStderr>,
        out: Vec<u8>,
        err: Vec<u8>,
    }

    impl Running {
        pub fn spawn(job: &mut Job, index: usize, token: bool) -> io::Result<Running> {
            job.cmd.stdout(Stdio::piped()).stderr(Stdio::piped());
            let mut child = job.cmd.spawn()?;
            Ok(Running {
                index,
                token,
                stdout: child.stdout.take(),
                stderr: child.stderr.take(),
                child,
                out: Vec::new(),
                err: Vec::new(),
            })
        }

        fn ended(&self) -> bool {
            self.stdout.is_none() && self.stderr.is_none()
        }

        // Takes what the pipes hold; a pipe at its end is closed.
        fn drain(&mut self, revents: &[c_short; 2]) {
            if revents[0] != 0 {
                if let Some(pipe) = &mut self.stdout {
                    if !take_some(pipe, &mut self.out) {
                        self.stdout = None;
                    }
                }
            }
            if revents[1] != 0 {
                if let Some(pipe) = &mut self.stderr {
                    if !take_some(pipe, &mut self.err) {
                        self.stderr = None;
                    }
                }
            }
        }

        pub fn finish(mut self) -> io::Result<Output> {
            let status = self.child.wait()?;
            Ok(output(status, self.out, self.err))
        }
    }

    // Appends what one read gives; false at the pipe's end (or an error,
    // which ends it too).
    // (Generic, not `dyn Read`: a vtable would compile every provided
    // method of Read into the script.)
    fn take_some<R: Read>(pipe: &mut R, into: &mut Vec<u8>) -> bool {
        let mut buf = [0u8; 4096];
        match pipe.read(&mut buf) {
            Ok(0) => false,
            Ok(n) => {
                into.extend_from_slice(&buf[..n]);
                true
            }
            Err(e) => e.kind() == io::ErrorKind::Interrupted,
        }
    }

    // A pipe's descriptor; poll skips the negative one of a closed pipe.
    fn raw_fd<P: AsRawFd>(pipe: &Option<P>) -> RawFd {
        match pipe {
            Some(pipe) => pipe.as_raw_fd(),
            None => -1,
        }
    }

    fn watch(fds: &mut Vec<PollFd>, fd: RawFd) {
        fds.push(PollFd {
            fd,
            events: POLLIN,
            revents: 0,
        });
    }

    // Waits until a token is free (when `client` is given) or a compiler
    // has written or ended.
    pub fn wait(client: Option<&mut Client>, running: &mut [Running]) -> Event {
        for (at, r) in running.iter().enumerate() {
            if r.ended() {
                return Event::Ended(at);
            }
        }
        let mut fds = Vec::new();
        if let Some(client) = &client {
            watch(&mut fds, client.read_fd);
        }
        let first_child = fds.len();
        for r in running.iter() {
            watch(&mut fds, raw_fd(&r.stdout));
            watch(&mut fds, raw_fd(&r.stderr));
        }
        // SAFETY: `fds` is a live array of `fds.len()` pollfd records; a
        // negative fd is skipped by poll.
        if unsafe { poll(fds.as_mut_ptr(), fds.len() as Nfds, -1) } < 0 {
            let e = io::Error::last_os_error();
            if e.kind() == io::ErrorKind::Interrupted {
                return Event::Nothing;
            }
            panic!("cannot wait for the C++ compiler: {}", e);
        }
        for (at, r) in running.iter_mut().enumerate() {
            let base = first_child + 2 * at;
            r.drain(&[fds[base].revents, fds[base + 1].revents]);
        }
        if let Some(client) = client {
            let revents = fds[0].revents;
            if revents & POLLNVAL != 0 {
                return Event::NoJobserver;
            }
            if revents != 0 {
                match client.try_acquire() {
                    Ok(true) => return Event::Token,
                    Ok(false) => {}
                    Err(_) => return Event::NoJobserver,
                }
            }
        }
        Event::Nothing
    }
}

#[cfg(windows)]
mod sys {
    use super::{output, Event, File, Job, Output, Stdio};
    use std::ffi::CString;
    use std::fs;
    use std::io;
    use std::os::raw::c_void;
    use std::os::windows::io::AsRawHandle;
    use std::process::Child;

    type Handle = *mut c_void;

    #[link(name = "kernel32")]
    extern "system" {
        fn OpenSemaphoreA(access: u32, inherit: i32, name: *const u8) -> Handle;
        fn ReleaseSemaphore(semaphore: Handle, count: i32, previous: *mut i32) -> i32;
        fn WaitForMultipleObjects(
            count: u32,
            handles: *const Handle,
            all: i32,
            milliseconds: u32,
        ) -> u32;
        fn CloseHandle(handle: Handle) -> i32;
        fn OpenProcess(access: u32, inherit: i32, pid: u32) -> Handle;
        fn GetExitCodeProcess(process: Handle, code: *mut u32) -> i32;
    }

    const PROCESS_QUERY_LIMITED_INFORMATION: u32 = 0x1000;
    const STILL_ACTIVE: u32 = 259;
    const ERROR_INVALID_PARAMETER: i32 = 87;

    // Whether process `pid` runs; None when Windows will not say.
    pub fn process_alive(pid: u32) -> Option<bool> {
        // SAFETY: the handle, if any, is closed before returning.
        unsafe {
            let process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, pid);
            if process.is_null() {
                let gone =
                    io::Error::last_os_error().raw_os_error() == Some(ERROR_INVALID_PARAMETER);
                return if gone { Some(false) } else { None };
            }
            let mut code = 0u32;
            let asked = GetExitCodeProcess(process, &mut code);
            CloseHandle(process);
            if asked == 0 {
                None
            } else {
                Some(code == STILL_ACTIVE)
            }
        }
    }

    const SYNCHRONIZE: u32 = 0x0010_0000;
    const SEMAPHORE_MODIFY_STATE: u32 = 0x0002;
    const INFINITE: u32 = 0xFFFF_FFFF;
    const WAIT_OBJECT_0: u32 = 0;
    // WaitForMultipleObjects takes at most this many handles.
    const MAXIMUM_WAIT_OBJECTS: usize = 64;

    // The named semaphore make and cargo keep one count per free token in.
    pub struct Client {
        semaphore: Handle,
        held: usize,
    }

    impl Client {
        pub fn open(auth: &str) -> Option<Client> {
            let name = CString::new(auth).ok()?;
            // SAFETY: a NUL-terminated name; a null handle means none.
            let semaphore = unsafe {
                OpenSemaphoreA(
                    SYNCHRONIZE | SEMAPHORE_MODIFY_STATE,
                    0,
                    name.as_ptr() as *const u8,
                )
            };
            if semaphore.is_null() {
                return None;
            }
            Some(Client { semaphore, held: 0 })
        }

        pub fn release(&mut self) {
            if self.held == 0 {
                return;
            }
            self.held -= 1;
            // SAFETY: a semaphore handle opened above and not yet closed.
            if unsafe { ReleaseSemaphore(self.semaphore, 1, std::ptr::null_mut()) } == 0 {
                println!(
                    "cargo:warning=cannot give a job token back to cargo: {}",
                    io::Error::last_os_error()
                );
            }
        }
    }

    impl Drop for Client {
        fn drop(&mut self) {
            while self.held > 0 {
                self.release();
            }
            // SAFETY: closed once, here.
            unsafe { CloseHandle(self.semaphore) };
        }
    }

    // A compiler under way; its output goes to the job's file, read back
    // when it ends (a pipe could fill while this script waits on the
    // process).
    pub struct Running {
        pub index: usize,
        pub token: bool,
        child: Child,
        log: std::path::PathBuf,
    }

    impl Running {
        pub fn spawn(job: &mut Job, index: usize, token: bool) -> io::Result<Running> {
            let log = File::create(&job.log)?;
            job.cmd
                .stdout(Stdio::from(log.try_clone()?))
                .stderr(Stdio::from(log));
            let child = job.cmd.spawn()?;
            Ok(Running {
                index,
                token,
                child,
                log: job.log.clone(),
            })
        }

        pub fn finish(mut self) -> io::Result<Output> {
            let status = self.child.wait()?;
            let text = fs::read(&self.log).unwrap_or_default();
            let _ = fs::remove_file(&self.log);
            Ok(output(status, Vec::new(), text))
        }
    }

    // Waits until a token is free (when `client` is given) or a compiler
    // has ended.
    pub fn wait(client: Option<&mut Client>, running: &mut [Running]) -> Event {
        let mut handles = Vec::new();
        if let Some(client) = &client {
            handles.push(client.semaphore);
        }
        let first_child = handles.len();
        for r in running.iter() {
            if handles.len() < MAXIMUM_WAIT_OBJECTS {
                handles.push(r.child.as_raw_handle() as Handle);
            }
        }
        // SAFETY: live handles, at most MAXIMUM_WAIT_OBJECTS of them.
        let woke =
            unsafe { WaitForMultipleObjects(handles.len() as u32, handles.as_ptr(), 0, INFINITE) };
        let at = woke.wrapping_sub(WAIT_OBJECT_0) as usize;
        if at >= handles.len() {
            if client.is_some() {
                return Event::NoJobserver;
            }
            panic!(
                "cannot wait for the C++ compiler: {}",
                io::Error::last_os_error()
            );
        }
        if at < first_child {
            if let Some(client) = client {
                client.held += 1;
            }
            return Event::Token;
        }
        Event::Ended(at - first_child)
    }
}

// Elsewhere the compiles run one after another.
#[cfg(not(any(unix, windows)))]
mod sys {
    use super::{Event, Job, Output};
    use std::io;

    pub struct Client;

    impl Client {
        pub fn open(_auth: &str) -> Option<Client> {
            None
        }

        pub fn release(&mut self) {}
    }

    pub struct Running {
        pub index: usize,
        pub token: bool,
        output: io::Result<Output>,
    }

    impl Running {
        pub fn spawn(job: &mut Job, index: usize, token: bool) -> io::Result<Running> {
            let output = job.cmd.output();
            Ok(Running {
                index,
                token,
                output,
            })
        }

        pub fn finish(self) -> io::Result<Output> {
            self.output
        }
    }

    pub fn wait(_client: Option<&mut Client>, _running: &mut [Running]) -> Event {
        Event::Ended(0)
    }

    pub fn process_alive(_pid: u32) -> Option<bool> {
        None
    }
}

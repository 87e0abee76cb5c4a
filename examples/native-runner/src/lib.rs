//! The host side of the example memory protocol, natively: the module is
//! linked in as an rlib and its `invoke` called directly, in the same address
//! space. Panics print here (on wasm32 they are bare traps), and a counting
//! allocator lets `--repeat` check that calls leave no memory behind.
//!
//!   run-greeting [--hex] [--response-limit N] [--repeat N] REQUEST
//!
//! REQUEST `-` reads the request from standard input, byte for byte (hex text
//! with --hex). The response is printed followed by a newline.

use std::alloc::{GlobalAlloc, Layout, System};
use std::io::{Read, Write};
use std::process::exit;
use std::ptr::NonNull;
use std::sync::atomic::{AtomicIsize, Ordering};
use wembic_example_sdk::memory;

struct CountingAlloc;

static LIVE_BYTES: AtomicIsize = AtomicIsize::new(0);

unsafe impl GlobalAlloc for CountingAlloc {
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        LIVE_BYTES.fetch_add(layout.size() as isize, Ordering::Relaxed);
        System.alloc(layout)
    }
    unsafe fn dealloc(&self, ptr: *mut u8, layout: Layout) {
        LIVE_BYTES.fetch_sub(layout.size() as isize, Ordering::Relaxed);
        System.dealloc(ptr, layout)
    }
    unsafe fn realloc(&self, ptr: *mut u8, layout: Layout, new_size: usize) -> *mut u8 {
        LIVE_BYTES.fetch_add(
            new_size as isize - layout.size() as isize,
            Ordering::Relaxed,
        );
        System.realloc(ptr, layout, new_size)
    }
}

#[global_allocator]
static GLOBAL: CountingAlloc = CountingAlloc;

/// Bytes currently allocated through the global allocator.
pub fn live_bytes() -> isize {
    LIVE_BYTES.load(Ordering::Relaxed)
}

/// A module linked into the runner.
pub struct Module {
    pub name: &'static str,
    pub invoke: unsafe fn(*mut u8, usize) -> NonNull<u8>,
    pub init_count: Option<extern "C" fn() -> u32>,
}

/// One call, as a wasm host would make it: allocate and fill the request,
/// hand it to `invoke`, copy the response out and free it.
pub fn call(module: &Module, request: &[u8]) -> Vec<u8> {
    let ptr = wembic_example_sdk::allocate(request.len());
    assert!(
        !ptr.is_null(),
        "no memory for a request of {} bytes",
        request.len()
    );
    // SAFETY: `ptr` holds `request.len()` fresh bytes; `invoke` takes the
    // buffer over, and its result is a response not yet freed.
    unsafe {
        std::ptr::copy_nonoverlapping(request.as_ptr(), ptr, request.len());
        let response = (module.invoke)(ptr, request.len());
        memory::take_response(response)
    }
}

fn hex_to_bytes(hex: &str) -> Option<Vec<u8>> {
    let digits: Vec<u8> = hex.bytes().filter(|b| !b.is_ascii_whitespace()).collect();
    if digits.len() % 2 != 0 {
        return None;
    }
    digits
        .chunks(2)
        .map(|pair| u8::from_str_radix(std::str::from_utf8(pair).ok()?, 16).ok())
        .collect()
}

fn bytes_to_hex(bytes: &[u8]) -> String {
    bytes.iter().map(|b| format!("{:02x}", b)).collect()
}

fn usage(module: &Module) -> ! {
    eprintln!(
        "usage: run-{} [--hex] [--response-limit N] [--repeat N] REQUEST\n  \
         REQUEST              the request text, or - to read it from standard input\n  \
         --hex                REQUEST is hex; the response is printed as hex\n  \
         --response-limit N   make responses over N bytes fail to be written\n  \
         --repeat N           send the request N times and check the heap is unchanged",
        module.name
    );
    exit(2)
}

pub fn main(module: Module) {
    let mut hex = false;
    let mut repeat: Option<u32> = None;
    let mut request: Option<String> = None;
    let mut args = std::env::args().skip(1);
    while let Some(arg) = args.next() {
        match arg.as_str() {
            "--hex" => hex = true,
            "--response-limit" => match args.next().and_then(|n| n.parse().ok()) {
                Some(limit) => memory::set_response_limit(limit),
                None => usage(&module),
            },
            "--repeat" => match args.next().and_then(|n| n.parse().ok()) {
                Some(n) if n > 0 => repeat = Some(n),
                _ => usage(&module),
            },
            _ if request.is_none() && (arg == "-" || !arg.starts_with('-')) => request = Some(arg),
            _ => usage(&module),
        }
    }
    let request = request.unwrap_or_else(|| usage(&module));
    let request = if request == "-" {
        let mut bytes = Vec::new();
        if let Err(error) = std::io::stdin().read_to_end(&mut bytes) {
            eprintln!("run-{}: reading the request: {}", module.name, error);
            exit(2)
        }
        bytes
    } else {
        request.into_bytes()
    };
    let request = if hex {
        let text = String::from_utf8_lossy(&request);
        hex_to_bytes(&text).unwrap_or_else(|| {
            eprintln!("run-{}: not a hex string: {:?}", module.name, text);
            exit(2)
        })
    } else {
        request
    };

    let mut response = call(&module, &request);
    if let Some(n) = repeat {
        // The first call above may have set up lazily made state; count from here.
        let before = live_bytes();
        for _ in 1..n {
            response = call(&module, &request);
        }
        let after = live_bytes();
        eprintln!(
            "run-{}: {} calls, live heap bytes {} -> {}",
            module.name, n, before, after
        );
        if let Some(init_count) = module.init_count {
            eprintln!("run-{}: init ran {} time(s)", module.name, init_count());
        }
        if after != before {
            eprintln!(
                "run-{}: the calls leaked {} bytes",
                module.name,
                after - before
            );
            exit(3);
        }
    }
    let mut out = if hex {
        bytes_to_hex(&response).into_bytes()
    } else {
        response
    };
    out.push(b'\n');
    if let Err(error) = std::io::stdout().write_all(&out) {
        eprintln!("run-{}: writing the response: {}", module.name, error);
        exit(2)
    }
}

//! Example module: greets the name it is sent. Its init function counts its
//! runs, so a host can check it ran once however often `invoke` is called.

use std::sync::atomic::{AtomicU32, Ordering};
use wembic_example_sdk::*;
use wembic_sdk_macro::invocation_handler;

static INIT_RUNS: AtomicU32 = AtomicU32::new(0);

fn init() {
    INIT_RUNS.fetch_add(1, Ordering::Relaxed);
}

/// How many times `init` has run in this instance.
#[no_mangle]
pub extern "C" fn init_count() -> u32 {
    INIT_RUNS.load(Ordering::Relaxed)
}

#[invocation_handler(init_fn = init)]
fn greeting(name: String) -> String {
    format!("Hello, {}!", name)
}

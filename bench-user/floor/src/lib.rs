mod memory {
    pub fn read_request_from_mem(ptr: *mut u8, len: usize) -> Vec<u8> {
        unsafe { std::slice::from_raw_parts(ptr, len) }.to_vec()
    }
    pub fn write_response_to_mem(bytes: &[u8]) -> Result<std::ptr::NonNull<u8>, ()> {
        let leaked: &'static mut [u8] = Vec::leak(bytes.to_vec());
        std::ptr::NonNull::new(leaked.as_mut_ptr()).ok_or(())
    }
}

use bench_floor_macro::invocation_handler;

#[invocation_handler]
fn greeting(name: String) -> String {
    format!("Hello, {name}!")
}

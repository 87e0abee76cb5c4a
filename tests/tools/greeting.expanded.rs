fn greeting(name: String) -> String {
    format!("Hello, {}!", name)
}
static mut __WEMBIC_SDK_IS_INITED_d28374a960b570e5db00dfe7a0c7b93: bool = false;
#[no_mangle]
pub unsafe fn invoke(ptr: *mut u8, len: usize) -> std::ptr::NonNull<u8> {
    if !__WEMBIC_SDK_IS_INITED_d28374a960b570e5db00dfe7a0c7b93 {
        init();
        unsafe {
            __WEMBIC_SDK_IS_INITED_d28374a960b570e5db00dfe7a0c7b93 = true;
        }
    }
    let arg = memory::read_request_from_mem(ptr, len);
    let arg = String::from_utf8(arg).unwrap();
    let result = greeting(arg);
    memory::write_response_to_mem(result.as_bytes()).expect("Putting result string to memory has failed")
}

use wembic::sdk::*;

mod handlers {
    fn checksum(data: Vec<u8>) -> Vec<u8> {
        data
    }
    #[no_mangle]
    pub unsafe fn invoke(ptr: *mut u8, len: usize) -> std::ptr::NonNull<u8> {
        let arg = memory::read_request_from_mem(ptr, len);
        let result = checksum(arg);
        memory::write_response_to_mem(&result[..]).expect("Putting result vector to memory has failed")
    }
}

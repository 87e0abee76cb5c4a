use wembic::sdk::*;

mod handlers {
    #[wembic_sdk_macro::invocation_handler]
    fn checksum(data: Vec<u8>) -> Vec<u8> {
        data
    }
}

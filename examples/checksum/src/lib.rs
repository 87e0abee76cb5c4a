//! Example module: answers a byte request with its Adler-32 checksum, four
//! bytes, most significant first.

use wembic_example_sdk::*;
use wembic_sdk_macro::invocation_handler;

#[invocation_handler]
fn checksum(data: Vec<u8>) -> Vec<u8> {
    const MOD: u32 = 65521;
    let (mut a, mut b) = (1u32, 0u32);
    // 5552 bytes is the longest run whose sums cannot overflow a u32.
    for chunk in data.chunks(5552) {
        for &byte in chunk {
            a += u32::from(byte);
            b += a;
        }
        a %= MOD;
        b %= MOD;
    }
    ((b << 16) | a).to_be_bytes().to_vec()
}

/*
 * Moves array storage between heap blocks as raw bytes.
 */
#include "host/flat_array.h"

namespace wembic::flat_array_detail {

void* regrow(void* old, std::size_t used_bytes, std::size_t new_bytes) {
  // If this throws, old is untouched and still the caller's.
  void* block = ::operator new(new_bytes);
  if (used_bytes != 0) std::memcpy(block, old, used_bytes);
  release(old);
  return block;
}

void release(void* block) {
  ::operator delete(block);
}

}  // namespace wembic::flat_array_detail

/*
 * Keeps text in an owned, NUL-terminated heap block; empty text allocates none.
 */
#include "host/text.h"

#include <cstring>
#include <new>

namespace wembic {

Text::Text(TextView text) {
  if (text.empty()) return;
  data_ = static_cast<char*>(::operator new(text.size() + 1));
  std::memcpy(data_, text.data(), text.size());
  data_[text.size()] = '\0';
  size_ = text.size();
}

Text& Text::operator=(const Text& other) {
  // The copy is made first, so a throwing allocation leaves this text unchanged.
  if (this != &other) *this = Text(other);
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    ::operator delete(data_);
    data_ = other.data_;
    size_ = other.size_;
    // Otherwise both destructors would delete the same block.
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

Text::~Text() {
  ::operator delete(data_);
}

}  // namespace wembic

// Text: an owned, NUL-terminated copy of some characters, for what outlives
// the tokens it came from (an error's message, a name an attribute gives),
// and TextBuilder for the messages put together from pieces. The core
// keeps no std::string: <string> costs more to compile than any of the
// core's own files, and the few texts it owns need no more than this.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "host/flat_array.h"

namespace wembic {

class Text {
 public:
  Text() = default;
  Text(std::string_view text);
  Text(const char* text) : Text(std::string_view(text)) {}
  // Anything that views as characters (a std::string, say) copies too.
  template <class S, class = std::enable_if_t<std::is_convertible_v<const S&, std::string_view> &&
                                              !std::is_convertible_v<const S&, const char*> &&
                                              !std::is_same_v<S, Text>>>
  Text(const S& text) : Text(std::string_view(text)) {}
  Text(const Text& other) : Text(other.view()) {}
  Text(Text&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return c_str(); }
  // Always NUL-terminated, "" when empty.
  const char* c_str() const { return data_ ? data_ : ""; }
  std::string_view view() const { return std::string_view(c_str(), size_); }
  operator std::string_view() const { return view(); }

  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  // Writes the text to any stream that takes a std::string_view (a
  // std::ostream, a test's failure message) without this header including
  // <ostream>. A friend, so that only a Text finds it.
  template <class Stream>
  friend auto operator<<(Stream& out, const Text& text) -> decltype(out << std::string_view()) {
    return out << text.view();
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Appends pieces; text() gives the whole as one Text.
class TextBuilder {
 public:
  TextBuilder& operator+=(std::string_view piece) {
    chars_.append(piece.data(), piece.data() + piece.size());
    return *this;
  }
  TextBuilder& operator+=(char c) {
    chars_.push_back(c);
    return *this;
  }
  Text text() const { return Text(std::string_view(chars_.data(), chars_.size())); }

 private:
  FlatArray<char> chars_;
};

}  // namespace wembic

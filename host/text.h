// Text: an owned, NUL-terminated copy of some characters, for what outlives
// the tokens it came from (an error's message, a name an attribute gives),
// and TextBuilder for the messages put together from pieces. The core
// keeps no std::string: <string> costs more to compile than any of the
// core's own files, and the few texts it owns need no more than this.
// Like a TextView it converts into a std::string_view or a std::string.
#pragma once

#include <cstddef>
#include <type_traits>

#include "host/flat_array.h"
#include "host/text_view.h"

namespace wembic {

class Text {
 public:
  Text() = default;
  Text(TextView text);
  Text(const char* text) : Text(TextView(text)) {}
  // Anything else that holds characters (a std::string, say) copies too.
  template <class S, class = std::enable_if_t<text_view_detail::kHoldsChars<S> && !std::is_same_v<S, Text>>>
  Text(const S& text) : Text(TextView(text)) {}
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
  TextView view() const { return TextView(c_str(), size_); }
  // Into any type made from a pointer and a length (std::string_view,
  // std::string); a TextView is made from the Text itself.
  template <class View, class = std::enable_if_t<std::is_constructible_v<View, const char*, std::size_t> &&
                                                 !std::is_same_v<View, TextView>>>
  operator View() const {
    return View(c_str(), size_);
  }

  friend bool operator==(const Text& a, TextView b) { return a.view() == b; }
  // Against another Text, a std::string_view or a std::string as it is (as
  // for a TextView: converting either side would be ambiguous).
  template <class S, class = std::enable_if_t<text_view_detail::kHoldsChars<S>>>
  friend bool operator==(const Text& a, const S& b) {
    return a.view() == TextView(b);
  }
  // Writes the text to any stream a TextView can be written to. A friend,
  // so that only a Text finds it. Asks what TextView's asks (a write of a
  // pointer and a length), not for `out << TextView()`: a test's failure
  // message takes any value by a template of its own, and the two would be
  // ambiguous.
  template <class Stream>
  friend auto operator<<(Stream& out, const Text& text)
      -> decltype(out.write(static_cast<const char*>(nullptr), 0), out) {
    out << text.view();
    return out;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Appends pieces; text() gives the whole as one Text.
class TextBuilder {
 public:
  TextBuilder& operator+=(TextView piece) {
    chars_.append(piece.data(), piece.data() + piece.size());
    return *this;
  }
  TextBuilder& operator+=(char c) {
    chars_.push_back(c);
    return *this;
  }
  Text text() const { return Text(TextView(chars_.data(), chars_.size())); }

 private:
  FlatArray<char> chars_;
};

}  // namespace wembic

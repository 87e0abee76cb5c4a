// TextView: characters someone else owns, as a pointer and a length: a
// token's text, a template's words, a message being passed on. The core's
// own in place of std::string_view, whose header was the most expensive one
// the core still included (0.46 G compiler instructions in every unity file
// with libstdc++; libc++ 14's brings <algorithm> and costs 1.7 G, more than
// the rest of a unity file). It converts both ways with std::string_view
// and std::string, so the lexer, the tools and the tests go on using those.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace wembic {

class TextView;

namespace text_view_detail {
// S holds its characters in one piece and says where (a std::string_view,
// a std::string, a Text): its data() gives a const char*. A TextView or a
// character pointer is not one.
template <class S, class = void>
inline constexpr bool kHoldsChars = false;
template <class S>
inline constexpr bool kHoldsChars<S, std::void_t<decltype(std::declval<const S&>().data())>> =
    std::is_same_v<decltype(std::declval<const S&>().data()), const char*> &&
    !std::is_convertible_v<const S&, const char*> && !std::is_same_v<S, TextView>;
}  // namespace text_view_detail

class TextView {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  constexpr TextView() = default;
  constexpr TextView(const char* data, std::size_t size) : data_(data), size_(size) {}
  constexpr TextView(const char* text) : data_(text), size_(length(text)) {}
  template <class S, class = std::enable_if_t<text_view_detail::kHoldsChars<S>>>
  constexpr TextView(const S& text) : data_(text.data()), size_(text.size()) {}
  // Into any type made from a pointer and a length (std::string_view,
  // std::string).
  template <class View, class = std::enable_if_t<std::is_constructible_v<View, const char*, std::size_t> &&
                                                 !std::is_same_v<View, TextView>>>
  constexpr operator View() const {
    return View(data_, size_);
  }

  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const char* data() const { return data_; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }
  constexpr char operator[](std::size_t i) const { return data_[i]; }
  constexpr char front() const { return data_[0]; }
  constexpr char back() const { return data_[size_ - 1]; }

  // From pos (at most size()), at most n characters.
  constexpr TextView substr(std::size_t pos, std::size_t n = npos) const {
    const std::size_t rest = size_ - pos;
    return TextView(data_ + pos, n < rest ? n : rest);
  }
  constexpr bool starts_with(TextView prefix) const {
    return prefix.size_ <= size_ && substr(0, prefix.size_) == prefix;
  }
  constexpr bool starts_with(char c) const { return size_ != 0 && data_[0] == c; }
  constexpr bool ends_with(TextView suffix) const {
    return suffix.size_ <= size_ && substr(size_ - suffix.size_) == suffix;
  }
  // The first c at or after pos, or npos.
  constexpr std::size_t find(char c, std::size_t pos = 0) const {
    for (std::size_t i = pos; i < size_; ++i)
      if (data_[i] == c) return i;
    return npos;
  }

  friend constexpr bool operator==(TextView a, TextView b) {
    if (a.size_ != b.size_) return false;
    if (std::is_constant_evaluated()) {
      for (std::size_t i = 0; i < a.size_; ++i)
        if (a.data_[i] != b.data_[i]) return false;
      return true;
    }
    return a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0;
  }
  // Against a std::string_view or a std::string as it is: each side
  // converts to the other, so neither conversion may be needed.
  template <class S, class = std::enable_if_t<text_view_detail::kHoldsChars<S>>>
  friend constexpr bool operator==(TextView a, const S& b) {
    return a == TextView(b);
  }
  // Writes the characters to any stream that takes a pointer and a length
  // (a std::ostream, a test's failure message), without <ostream>.
  template <class Stream>
  friend auto operator<<(Stream& out, TextView text)
      -> decltype(out.write(static_cast<const char*>(nullptr), 0), out) {
    out.write(text.data(), static_cast<std::make_signed_t<std::size_t>>(text.size()));
    return out;
  }

 private:
  static constexpr std::size_t length(const char* text) {
    if (std::is_constant_evaluated()) {
      std::size_t n = 0;
      while (text[n] != '\0') ++n;
      return n;
    }
    return std::strlen(text);
  }

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace wembic

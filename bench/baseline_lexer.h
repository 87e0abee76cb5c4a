// The floor for reading a file of Rust: one pass that classifies bytes the
// way any lexer must (whitespace and comments skipped, identifiers and
// numbers as runs, quoted literals to their closing quote, everything else
// one punctuation token) and counts tokens, with no spans, no checks and no
// token records. Whatever wembic-expand does beyond this is its own cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wembic::bench {

struct BaselineCount {
  std::size_t tokens = 0;
  std::uint64_t checksum = 0;  // keeps the loop from being optimised away
};

inline BaselineCount baseline_lex(std::string_view text) {
  enum : std::uint8_t { kPunct, kSpace, kWord, kQuote, kSlash };
  static const auto classes = [] {
    struct Table {
      std::uint8_t c[256];
    } t{};
    for (int c = 0; c < 256; ++c) {
      const bool word =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
      t.c[c] = word ? kWord : kPunct;
    }
    for (unsigned char c : {' ', '\t', '\n', '\r'}) t.c[c] = kSpace;
    t.c[static_cast<unsigned char>('"')] = kQuote;
    t.c[static_cast<unsigned char>('/')] = kSlash;
    return t;
  }();
  BaselineCount out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const std::uint8_t cls = classes.c[*p];
    const unsigned char* start = p;
    if (cls == kSpace) {
      while (p < end && classes.c[*p] == kSpace) ++p;
      continue;
    }
    if (cls == kSlash && p + 1 < end && p[1] == '/') {
      while (p < end && *p != '\n') ++p;
      continue;
    }
    if (cls == kSlash && p + 1 < end && p[1] == '*') {
      p += 2;
      while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
      p = p + 2 < end ? p + 2 : end;
      continue;
    }
    if (cls == kWord) {
      while (p < end && classes.c[*p] == kWord) ++p;
    } else if (cls == kQuote) {
      ++p;
      while (p < end && *p != '"') p += *p == '\\' ? 2 : 1;
      if (p < end) ++p;
    } else {
      ++p;
    }
    ++out.tokens;
    out.checksum = out.checksum * 31 + static_cast<std::uint64_t>(p - start) + *start;
  }
  return out;
}

}  // namespace wembic::bench

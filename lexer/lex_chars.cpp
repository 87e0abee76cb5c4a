/*
 * Checks source bytes for valid UTF-8 and builds the text of messages. The check reports an offset
 * and changes nothing; quoted_char turns one code point into printable text, through encode_utf8
 * when no escape applies.
 */
#include "lexer/lex_chars.h"

#include <cstdio>

namespace wembic::lexing {

std::size_t utf8_error(const u8* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // Mostly ASCII: thirty-two bytes at a time, then eight.
      ++i;
      // Both loops stop before a block holding a high bit; the outer loop then steps to that byte.
      while (i + 32 <= n &&
             ((load8(s + i) | load8(s + i + 8) | load8(s + i + 16) | load8(s + i + 24)) & kHighBits) == 0)
        i += 32;
      while (i + 8 <= n && (load8(s + i) & kHighBits) == 0) i += 8;
      continue;
    }
    const u8 c = s[i];
    std::size_t len;
    char32_t min;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the error,
    // as stray continuation bytes do.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000;
    } else {
      return i;
    }
    if (n - i < len) return i;
    // Keeps the lead byte's payload bits: for len 3 the mask is 0xFF >> 4 = 0x0F.
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects what the lead byte alone cannot: E0 80 80 gives 0, below min; ED A0 80 gives the
    // surrogate 0xD800; F4 90 80 80 gives 0x110000. The offset returned is the lead byte's.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return n;
}

// Does not check c: surrogates and values past 0x10FFFF are the caller's to exclude. U+20AC
// becomes E2 82 AC.
void encode_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string quoted_char(char32_t c) {
  if (c == '\t') return "\\t";
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == 0) return "\\0";
  // Must follow the short escapes above, whose characters also lie below 0x20.
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && needs_unicode_escape_non_ascii(c))) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    return buf;
  }
  std::string out;
  encode_utf8(out, c);
  return out;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

}  // namespace wembic::lexing

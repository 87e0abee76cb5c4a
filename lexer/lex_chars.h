// The lexer's view of bytes and characters, shared by the files that lex
// each class of token: the class of every byte (which decides a token by
// its first character), UTF-8 decoding, the character predicates of Rust's
// grammar, and the helpers that word a lex error as the compiler does.
// Part of the lexer's one translation unit (see lex_state.h).
#pragma once

#ifndef WEMBIC_LEXER_UNIT
#error "the lexer's internal headers belong to lexer.cpp's translation unit alone"
#endif

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/token.h"
#include "lexer/unicode_xid.h"

namespace wembic::lexing {
namespace {

using u8 = unsigned char;

enum CharClass : u8 {
  kOther,  // not allowed at the start of a token
  kSpace,
  kIdentStart,
  kPrefix,  // r, b, c: an identifier, or the start of a raw identifier or a literal
  kDigit,
  kPunct,
  kOpen,
  kClose,
  kQuote,
  kDoubleQuote,
  kSlash,
  kNonAscii,
};

struct Tables {
  CharClass cls[256];
  bool ident_continue[256];  // ASCII only
  bool punct[256];
  // Bytes that end the fast scan of a string's contents: [0] for strings and
  // C strings, [1] for byte strings (which also stop at non-ASCII).
  bool string_stop[2][256];
  // Bytes a doc comment's literal holds as they are (escape_debug keeps them).
  bool doc_plain[256];
  // The delimiter a bracket opens or closes.
  Delimiter delimiter[256];
  // Bytes after which an ASCII identifier needs no further checks: any
  // ASCII byte but those that would make it a literal's prefix.
  bool ends_plain_ident[256];
  constexpr Tables()
      : cls(), ident_continue(), punct(), string_stop(), doc_plain(), delimiter(), ends_plain_ident() {
    for (int c = 0; c < 256; ++c) {
      cls[c] = c >= 0x80 ? kNonAscii : kOther;
      ident_continue[c] = false;
      punct[c] = false;
      string_stop[0][c] = c == '"' || c == '\\' || c == '\r' || c == 0;
      string_stop[1][c] = string_stop[0][c] || c >= 0x80;
      doc_plain[c] = c >= 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '\\';
      delimiter[c] = delimiter_for_char(static_cast<char>(c));
    }
    for (u8 c : {' ', '\t', '\n', '\v', '\f', '\r'}) cls[c] = kSpace;
    for (int c = 'a'; c <= 'z'; ++c) cls[c] = kIdentStart, ident_continue[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) cls[c] = kIdentStart, ident_continue[c] = true;
    cls[static_cast<u8>('_')] = kIdentStart;
    for (u8 c : {'r', 'b', 'c'}) cls[c] = kPrefix;
    for (int c = 0; c < 0x80; ++c) ends_plain_ident[c] = c != '#' && c != '"' && c != '\'';
    ident_continue[static_cast<u8>('_')] = true;
    for (int c = '0'; c <= '9'; ++c) cls[c] = kDigit, ident_continue[c] = true;
    for (u8 c : {'!', '#', '$', '%', '&', '*', '+', ',', '-', '.',
                 ':', ';', '<', '=', '>', '?', '@', '^', '|', '~'}) {
      cls[c] = kPunct;
      punct[c] = true;
    }
    punct[static_cast<u8>('/')] = true;
    cls[static_cast<u8>('/')] = kSlash;
    for (u8 c : {'(', '[', '{'}) cls[c] = kOpen;
    for (u8 c : {')', ']', '}'}) cls[c] = kClose;
    cls[static_cast<u8>('\'')] = kQuote;
    cls[static_cast<u8>('"')] = kDoubleQuote;
  }
};
constexpr Tables kTables;

// Decodes one UTF-8 sequence at p (the input is validated up front).
inline char32_t decode(const u8* p, const u8* end, int& len) {
  const u8 c = p[0];
  if (c < 0x80) {
    len = 1;
    return c;
  }
  if (c < 0xE0 && p + 1 < end) {
    len = 2;
    return (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (c < 0xF0 && p + 2 < end) {
    len = 3;
    return (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  if (p + 3 < end) {
    len = 4;
    return (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
           (p[3] & 0x3F);
  }
  len = 1;
  return 0xFFFD;
}

// Eight bytes of text as one word, and the index in the text of the first
// byte of a word that is not zero (the byte order decides which end of the
// word that is).
inline std::uint64_t load8(const u8* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline std::size_t first_nonzero_byte(std::uint64_t w) {
  const int bits = std::endian::native == std::endian::little ? std::countr_zero(w) : std::countl_zero(w);
  return static_cast<std::size_t>(bits / 8);
}
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Of eight ASCII-or-not bytes, a high bit in each that is not an ASCII
// letter, digit or `_` (what ends an identifier, as ident_continue says).
// Byte-wise range tests on the low seven bits, which carry into no other
// byte; a byte with its high bit set is no ASCII at all.
inline std::uint64_t ident_stops(std::uint64_t w) {
  const std::uint64_t low = w & ~kHighBits;
  const auto in = [](std::uint64_t x, unsigned lo, unsigned hi) {
    return (x + (0x80 - lo) * kOnes) & ~(x + (0x7f - hi) * kOnes);
  };
  const std::uint64_t ok = in(low | 0x20 * kOnes, 'a', 'z') | in(low, '0', '9') | in(low, '_', '_');
  return (~ok | w) & kHighBits;
}

// Past the identifier characters from p, eight at a time: one test where a
// loop over the bytes mispredicted its exit once an identifier. Bytes near
// end go one by one; a byte at end or before that ident_continue refuses
// stops them.
inline const u8* skip_ident_chars(const u8* p, const u8* end) {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t stops = ident_stops(load8(p));
    if (stops != 0) return p + first_nonzero_byte(stops);
  }
  while (kTables.ident_continue[*p]) ++p;
  return p;
}

// Past the spaces that indent the line starting at p, eight at a time;
// what is left of them near end, and any tab, the caller skips byte by byte.
inline const u8* skip_indentation(const u8* p, const u8* end) {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t other = load8(p) ^ ' ' * kOnes;  // zero bytes are spaces
    if (other != 0) return p + first_nonzero_byte(other);
  }
  return p;
}

// Starts the main loop's function on a cache line of its own. Its speed
// moves with where its code falls against cache lines: shifted by 16 bytes
// as the routines before it in the unit grew, the lexing took 3% to 5%
// more wall time for the same instructions.
#if defined(__GNUC__)
#define WEMBIC_LEX_ALIGNED __attribute__((aligned(64)))
#else
#define WEMBIC_LEX_ALIGNED
#endif

// Marks a point the code cannot reach, so that a switch over every value
// needs no range check in front of its jump table.
[[noreturn]] inline void unreachable() {
#if defined(_MSC_VER) && !defined(__clang__)
  __assume(false);
#else
  __builtin_unreachable();
#endif
}

inline bool is_id_start(char32_t c) {
  if (c < 0x80) return kTables.cls[c] == kIdentStart || kTables.cls[c] == kPrefix;
  return is_xid_start_non_ascii(c);
}
inline bool is_id_continue(char32_t c) {
  if (c < 0x80) return kTables.ident_continue[c];
  return is_xid_continue_non_ascii(c);
}
// Whitespace beyond ASCII that the compiler skips between tokens.
inline bool is_unicode_space(char32_t c) {
  return c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}
inline bool is_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline std::uint32_t hex_value(char32_t c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Names that a raw identifier or raw lifetime cannot have.
inline bool cannot_be_raw(std::string_view name) {
  return name == "_" || name == "self" || name == "Self" || name == "super" || name == "crate";
}

// How a quoted literal's contents are checked.
enum class Mode { Char, Byte, Str, ByteStr, CStr };

inline bool allows_unicode(Mode m) {
  return m == Mode::Char || m == Mode::Str || m == Mode::CStr;
}
inline bool allows_high_bytes(Mode m) {
  return m == Mode::Byte || m == Mode::ByteStr || m == Mode::CStr;
}

struct LexError {
  std::size_t pos = 0;
  std::size_t len = 1;
  std::string message;
};

// Offset of the first byte that is not part of valid UTF-8, or size.
std::size_t utf8_error(const u8* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // Mostly ASCII: thirty-two bytes at a time, then eight.
      ++i;
      while (i + 32 <= n &&
             ((load8(s + i) | load8(s + i + 8) | load8(s + i + 16) | load8(s + i + 24)) & kHighBits) == 0)
        i += 32;
      while (i + 8 <= n && (load8(s + i) & kHighBits) == 0) i += 8;
      continue;
    }
    const u8 c = s[i];
    std::size_t len;
    char32_t min;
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
    char32_t cp = c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return n;
}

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

// Whether char::escape_debug shows c as `\u{...}`: controls, DEL, and the
// non-ASCII characters its table marks.
bool shown_as_unicode_escape(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && needs_unicode_escape_non_ascii(c));
}

// c as `\u{...}` in buf (room for the longest); returns the length.
std::size_t unicode_escape(char (&buf)[16], char32_t c) {
  return static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c)));
}

// A character as the compiler shows it in a message.
std::string quoted_char(char32_t c) {
  if (c == '\t') return "\\t";
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == 0) return "\\0";
  if (shown_as_unicode_escape(c)) {
    char buf[16];
    unicode_escape(buf, c);
    return buf;
  }
  std::string out;
  encode_utf8(out, c);
  return out;
}

// Joins message parts (GCC's -Wrestrict misfires on `"..." + std::string`).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

}  // namespace
}  // namespace wembic::lexing

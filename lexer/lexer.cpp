#include "lexer/lexer.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/small_vector.h"
#include "lexer/unicode_nfc.h"
#include "lexer/unicode_xid.h"

// One forward pass over the bytes. Every token is decided by its first
// character; literals are scanned the way the compiler's lexer scans them
// (so token boundaries agree even for odd input) and then checked the way
// the compiler checks them while it tokenizes (escapes, digits, NULs). Spans
// hold byte ranges only: a line and column is found from the offset when it
// is asked for (host/span.h), which is rarely. Groups nest through an
// explicit stack.

namespace wembic {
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

// Past the spaces that indent the line starting at p, eight at a time;
// what is left of them near end, and any tab, the caller skips byte by byte.
inline const u8* skip_indentation(const u8* p, const u8* end) {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t other = load8(p) ^ ' ' * kOnes;  // zero bytes are spaces
    if (other != 0) return p + first_nonzero_byte(other);
  }
  return p;
}

// Marks a point the code cannot reach, so that a switch over every value
// needs no range check in front of its jump table.
[[noreturn]] inline void unreachable() {
#if defined(_MSC_VER) && !defined(__clang__)
  __assume(false);
#else
  __builtin_unreachable();
#endif
}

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
bool cannot_be_raw(std::string_view name) {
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

// A character as the compiler shows it in a message.
std::string quoted_char(char32_t c) {
  if (c == '\t') return "\\t";
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == 0) return "\\0";
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && needs_unicode_escape_non_ascii(c))) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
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

void append_utf8(std::string& out, const u8* p, int len) {
  out.append(reinterpret_cast<const char*>(p), len);
}

class Lexer {
 public:
  Lexer(std::string_view text, SpanTable& spans, const LexOptions& options)
      : s_(reinterpret_cast<const u8*>(text.data())),
        n_(text.size()),
        spans_(spans),
        options_(options),
        fixed_span_(options.use_fixed_span) {}

  Result<TokenStream> run();

  // Piece by piece (see PieceLexer): lexes from `from` and stops after the
  // first top-level `}` or `;` once the stream holds min_tokens entries.
  enum class Step { Done, NeedsMore, Failed };
  void start_piece(std::size_t from, std::size_t min_tokens) {
    from_ = pos_ = from;
    min_tokens_ = min_tokens;
  }
  Step resume(std::string_view text, bool final);
  std::size_t pos() const { return pos_; }
  TokenStream take() { return std::move(out_); }
  void reuse(TokenStream storage) {
    out_ = std::move(storage);
    out_.clear();
  }
  ExpansionError error() { return make_error(); }
  bool at_group_end() const { return at_group_end_; }
  std::size_t cut_point(bool& opens) const {
    opens = !stack_.empty();
    return opens ? stack_[0].pos : pos_;
  }
  Step cut(std::vector<std::size_t>& open);

 private:
  struct Open {
    std::size_t entry;
    std::size_t pos;
    Delimiter delimiter;
  };
  u8 at(std::size_t i) const { return i < n_ ? s_[i] : 0; }
  char32_t char_at(std::size_t i, int& len) const {
    if (i >= n_) {
      len = 0;
      return 0;
    }
    return decode(s_ + i, s_ + n_, len);
  }
  char32_t char_at(std::size_t i) const {
    int len;
    return char_at(i, len);
  }
  std::string_view slice(std::size_t b, std::size_t e) const {
    return std::string_view(reinterpret_cast<const char*>(s_) + b, e - b);
  }

  bool fail(std::size_t pos, std::string message, std::size_t len = 1) {
    error_.pos = pos;
    error_.len = len;
    error_.message = std::move(message);
    return false;
  }

  // span() for the main loop's commonest tokens (identifiers, punctuation,
  // brackets):
  // the compiler leaves span(), called from everywhere, out of line, and
  // this copy inline, which saves about 8% of the lexing.
  SpanId located_span(std::size_t begin, std::size_t end) {
    if (fixed_span_) return options_.fixed_span;
    return spans_.add(
        {Location::Located, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
  }
  SpanId span(std::size_t begin, std::size_t end) {
    if (fixed_span_) return options_.fixed_span;
    SpanInfo info;
    info.location = Location::Located;
    info.byte_begin = static_cast<std::uint32_t>(begin);
    info.byte_end = static_cast<std::uint32_t>(end);
    return spans_.add(info);
  }

  ExpansionError make_error();

  // Past a run of ASCII whitespace from i. After a line feed comes the
  // indentation, a third of the bytes of most code: its spaces are compared
  // eight at a time.
  std::size_t skip_spaces(std::size_t i) const {
    while (i < n_ && kTables.cls[s_[i]] == kSpace) {
      if (s_[i++] == '\n') i = static_cast<std::size_t>(skip_indentation(s_ + i, s_ + n_) - s_);
    }
    return i;
  }
  std::size_t skip_ident_continue(std::size_t i) const {
    bool non_ascii;
    return skip_ident_continue(i, non_ascii);
  }
  // Also says whether what it skipped holds a non-ASCII character.
  std::size_t skip_ident_continue(std::size_t i, bool& non_ascii) const {
    non_ascii = false;
    for (;;) {
      while (i < n_ && kTables.ident_continue[s_[i]]) ++i;
      if (i >= n_ || s_[i] < 0x80) return i;
      non_ascii = true;
      int len;
      const char32_t c = char_at(i, len);
      if (!is_id_continue(c)) return i;
      i += len;
    }
  }
  // A literal suffix is an identifier directly after the literal.
  std::size_t skip_suffix(std::size_t i) const {
    int len;
    const char32_t c = char_at(i, len);
    if (len == 0 || !is_id_start(c)) return i;
    return skip_ident_continue(i + len);
  }
  // The suffix of a quoted literal whose closing quote ends at i; `_` alone
  // is reserved.
  bool quoted_suffix(std::size_t i, std::size_t& end) {
    end = skip_suffix(i);
    if (end == i + 1 && s_[i] == '_') return fail(i, "underscore literal suffix is not allowed");
    return true;
  }

  Spacing spacing_after(std::size_t i) const {
    const u8 c = at(i);
    if (!kTables.punct[c]) return Spacing::Alone;
    if (c == '/' && (at(i + 1) == '/' || at(i + 1) == '*')) return Spacing::Alone;
    return Spacing::Joint;
  }

  // The text of an identifier token in [b, e) whose name starts at name_b
  // (after `r#` or `'`): the compiler hands identifiers over in NFC.
  std::string_view ident_text(std::size_t b, std::size_t name_b, std::size_t e);
  bool lex_ident(std::size_t begin, std::size_t after_start);
  // Whether the `r`, `b` or `c` at begin starts a raw identifier or a
  // literal; if so it is lexed, and ok says how that went.
  bool lex_prefixed(std::size_t begin, bool& ok);
  bool lex_raw_ident(std::size_t begin);
  bool lex_number(std::size_t begin);
  bool lex_quote(std::size_t begin);
  bool lex_quoted(std::size_t begin, std::size_t open, Mode mode);
  bool lex_raw(std::size_t begin, std::size_t hashes_at, Mode mode);
  bool lex_line_comment(std::size_t begin);
  bool lex_block_comment(std::size_t begin);
  bool check_escaped(std::size_t b, std::size_t e, Mode mode);
  bool check_escape(std::size_t& i, std::size_t e, Mode mode, char32_t& value);
  void push_literal(std::size_t begin, std::size_t end, bool has_cr);
  // A punctuation character whose text is its byte in the input.
  void push_punct(std::size_t at, Spacing spacing, SpanId sp) {
    out_.push_punct_text(slice(at, at + 1), spacing, sp);
  }
  void push_doc(std::size_t begin, std::size_t end, std::size_t content_b, std::size_t content_e, bool inner);
  bool open_group(std::size_t pos);
  bool close_group(std::size_t pos);
  Step lex_tokens();
  // The tokens most code is made of (ASCII identifiers that need none of
  // lex_ident's checks, punctuation, brackets, plain integers and strings)
  // and the whitespace between them, lexed from pos_ with the lexer's
  // state in locals: an entry or a span stored through the lexer's own
  // fields may alias any of them, so a loop over the fields reloaded them
  // after every token. Stops before the first token it leaves to
  // lex_tokens, or at the end of the room it has; returns whether the
  // piece ends there.
  bool lex_plain_run();
  // Sets plain_guard_ for the text as it is now.
  void find_plain_guard();
  bool at_piece_end() const { return min_tokens_ != 0 && stack_.empty() && out_.size() >= min_tokens_; }
  // Whether a token or skip that ended at `end` may have been cut short, or
  // decided otherwise, by the end of text not yet read: nothing the lexer
  // decides looks further past a token's end than kLookahead bytes.
  static constexpr std::size_t kLookahead = 16;
  bool unsure(std::size_t end) const { return end > sure_until_; }
  // Takes back the entries of the token that starts at p, and their spans:
  // they are the last ones, the only ones whose spans start at p or later.
  void take_back(std::size_t p);
  // Text read on moved to new_text: token texts that point into the old
  // copy point into the new one.
  void rebase(const u8* new_text);
  std::size_t skip_shebang(std::size_t pos, std::size_t& looked_at) const;
  // Where a source file's code starts: after a byte order mark and a shebang
  // line. looked_at: how far the text was read to decide.
  std::size_t code_start(std::size_t& looked_at) const {
    const bool bom = n_ >= 3 && s_[0] == 0xEF && s_[1] == 0xBB && s_[2] == 0xBF;
    return skip_shebang(bom ? 3 : 0, looked_at);
  }

  const u8* s_;
  std::size_t n_;
  SpanTable& spans_;
  const LexOptions& options_;
  // options_.use_fixed_span, held by value: it is tested for every token.
  bool fixed_span_;
  TokenStream out_;
  // The open delimiters. Code nests a few levels deep, so the first levels
  // live inline and only deeper nesting reaches the heap.
  SmallVector<Open, 32> stack_;
  std::size_t pos_ = 0;
  // Stop after a top-level `}` or `;` once this many entries are out (0:
  // lex to the end).
  std::size_t min_tokens_ = 0;
  // Piece by piece: where the piece starts, whether text is the whole rest
  // of the file, and whether the piece's start has been looked at.
  std::size_t from_ = 0;
  bool at_group_end_ = false;
  bool final_ = true;
  bool started_ = false;
  // How far a token may end and still be sure: the end of text when it is
  // final, else kLookahead before it.
  std::size_t sure_until_ = SIZE_MAX;
  // Plain runs stop before this offset: the last byte before sure_until_
  // that is neither whitespace nor part of an identifier (0 if none is near
  // the end). Whitespace and identifiers that start before it end at it at
  // the latest, so a run's loops need no check against the end of text.
  std::size_t plain_guard_ = 0;
  LexError error_;
  // Working space for normalizing non-ASCII identifiers.
  std::vector<char32_t> chars_;
  std::vector<char32_t> scratch_;
  std::string normalized_;
  // Working space for doc-comment literals, reused from one to the next.
  std::string doc_;
};

ExpansionError Lexer::make_error() {
  ExpansionError e;
  e.message = std::move(error_.message);
  if (fixed_span_) {
    e.span = options_.fixed_span;
    return e;
  }
  const std::size_t pos = error_.pos > n_ ? n_ : error_.pos;
  e.span = span(pos, pos + error_.len > n_ ? n_ : pos + error_.len);
  return e;
}

void Lexer::push_literal(std::size_t begin, std::size_t end, bool has_cr) {
  std::string_view text = slice(begin, end);
  if (has_cr) {
    // The compiler reads a source file with CRLF line ends as LF.
    std::string copy;
    copy.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      copy.push_back(text[i]);
    }
    text = out_.store(copy);
  }
  out_.push_literal(text, span(begin, end));
}

// A doc comment reaches a proc macro as `#[doc = "..."]` (with `!` for an
// inner one), every token carrying the comment's span, the text escaped as
// char::escape_debug does.
void Lexer::push_doc(std::size_t begin, std::size_t end, std::size_t cb, std::size_t ce, bool inner) {
  const SpanId sp = span(begin, end);
  std::string& lit = doc_;
  lit.clear();
  lit.reserve(ce - cb + 2);
  lit.push_back('"');
  for (std::size_t i = cb; i < ce;) {
    std::size_t run = i;
    while (run < ce && kTables.doc_plain[s_[run]]) ++run;
    if (run > i) {
      lit.append(reinterpret_cast<const char*>(s_) + i, run - i);
      i = run;
      continue;
    }
    const u8 c = s_[i];
    if (c >= 0x80) {
      int len;
      const char32_t cp = char_at(i, len);
      if (needs_unicode_escape_non_ascii(cp)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
        lit += buf;
      } else {
        append_utf8(lit, s_ + i, len);
      }
      i += len;
      continue;
    }
    ++i;
    switch (c) {
      case '\r':
        if (i < ce && s_[i] == '\n') continue;
        lit += "\\r";
        break;
      case '\n':
        lit += "\\n";
        break;
      case '\t':
        lit += "\\t";
        break;
      case '\0':
        lit += "\\0";
        break;
      case '"':
        lit += "\\\"";
        break;
      case '\'':
        lit += "\\'";
        break;
      case '\\':
        lit += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          lit += buf;
        } else {
          lit.push_back(static_cast<char>(c));
        }
    }
  }
  lit.push_back('"');
  // The punctuation's texts are literals: push_punct(char) would look for
  // a static copy of each.
  out_.push_punct_text("#", Spacing::Alone, sp);
  if (inner) out_.push_punct_text("!", Spacing::Alone, sp);
  const std::size_t g = out_.open_group(Delimiter::Bracket, sp);
  out_.push_ident("doc", sp);
  out_.push_punct_text("=", Spacing::Alone, sp);
  out_.push_literal(out_.store(lit), sp);
  out_.close_group(g);
}

bool Lexer::lex_line_comment(std::size_t begin) {
  const bool inner = at(begin + 2) == '!';
  const bool outer = at(begin + 2) == '/' && at(begin + 3) != '/';
  const void* nl = std::memchr(s_ + begin, '\n', n_ - begin);
  const std::size_t end = nl ? static_cast<const u8*>(nl) - s_ : n_;
  if (inner || outer) {
    std::size_t ce = end;
    if (ce > begin + 3 && s_[ce - 1] == '\r') --ce;
    if (ce > begin + 3) {
      if (const void* cr = std::memchr(s_ + begin + 3, '\r', ce - begin - 3))
        return fail(static_cast<const u8*>(cr) - s_, "bare CR not allowed in doc-comment");
    }
    push_doc(begin, end, begin + 3, ce, inner);
  }
  pos_ = end;
  return true;
}

bool Lexer::lex_block_comment(std::size_t begin) {
  const bool inner = at(begin + 2) == '!';
  const bool outer = at(begin + 2) == '*' && at(begin + 3) != '*' && at(begin + 3) != '/';
  std::size_t depth = 1;
  std::size_t i = begin + 2;
  while (i < n_) {
    const u8 c = s_[i++];
    if (c == '/' && i < n_ && s_[i] == '*') {
      ++i;
      ++depth;
    } else if (c == '*' && i < n_ && s_[i] == '/') {
      ++i;
      if (--depth == 0) break;
    }
  }
  if (depth != 0) {
    return fail(begin, inner || outer ? "unterminated block doc-comment" : "unterminated block comment", 2);
  }
  if (inner || outer) {
    const std::size_t cb = begin + 3;
    const std::size_t ce = i - 2;
    for (std::size_t k = cb; k < ce; ++k) {
      if (s_[k] == '\r' && !(k + 1 < ce && s_[k + 1] == '\n')) {
        return fail(k, "bare CR not allowed in block doc-comment");
      }
    }
    push_doc(begin, i, cb, ce, inner);
  }
  pos_ = i;
  return true;
}

std::string_view Lexer::ident_text(std::size_t b, std::size_t name_b, std::size_t e) {
  const std::string_view text = slice(b, e);
  std::size_t i = name_b;
  while (i < e && s_[i] < 0x80) ++i;
  if (i == e) return text;
  chars_.clear();
  for (i = name_b; i < e;) {
    int len;
    chars_.push_back(char_at(i, len));
    i += len;
  }
  to_nfc(chars_, scratch_);
  normalized_.assign(text.substr(0, name_b - b));
  for (char32_t c : chars_) encode_utf8(normalized_, c);
  return normalized_ == text ? text : std::string_view(out_.store(normalized_));
}

bool Lexer::lex_prefixed(std::size_t p, bool& ok) {
  const u8 c = s_[p];
  const u8 c1 = at(p + 1);
  if (c == 'r') {
    if (c1 == '#') {
      int len;
      const char32_t c2 = char_at(p + 2, len);
      ok = len && is_id_start(c2) ? lex_raw_ident(p) : lex_raw(p, p + 1, Mode::Str);
      return true;
    }
    if (c1 != '"') return false;
    ok = lex_raw(p, p + 1, Mode::Str);
    return true;
  }
  const Mode quoted = c == 'b' ? Mode::ByteStr : Mode::CStr;
  if (c1 == '\'' && c == 'b') {
    ok = lex_quote(p);
    return true;
  }
  if (c1 == '"') {
    ok = lex_quoted(p, p + 1, quoted);
    return true;
  }
  if (c1 == 'r' && (at(p + 2) == '"' || at(p + 2) == '#')) {
    ok = lex_raw(p, p + 2, quoted);
    return true;
  }
  return false;
}

// An identifier whose first character ends at after_start.
bool Lexer::lex_ident(std::size_t begin, std::size_t after_start) {
  bool non_ascii;
  const std::size_t end = skip_ident_continue(after_start, non_ascii);
  const u8 next = at(end);
  if (next == '#' || next == '"' || next == '\'') {
    // Reserved since the 2021 edition, for future literal prefixes.
    return fail(begin, cat({"prefix `", slice(begin, end), "` is unknown"}), end - begin);
  }
  const bool ascii = !non_ascii && s_[begin] < 0x80;
  out_.push_ident(ascii ? slice(begin, end) : ident_text(begin, begin, end), span(begin, end));
  pos_ = end;
  return true;
}

bool Lexer::lex_raw_ident(std::size_t begin) {
  int len;
  char_at(begin + 2, len);
  const std::size_t end = skip_ident_continue(begin + 2 + len);
  const std::string_view name = slice(begin + 2, end);
  if (cannot_be_raw(name)) {
    return fail(begin, cat({"`", name, "` cannot be a raw identifier"}), end - begin);
  }
  out_.push_ident(ident_text(begin, begin + 2, end), span(begin, end));
  pos_ = end;
  return true;
}

bool Lexer::lex_number(std::size_t begin) {
  std::size_t i = begin + 1;
  int base = 10;
  const auto eat_decimal = [&]() {
    bool any = false;
    for (; i < n_; ++i) {
      const u8 c = s_[i];
      if (c == '_') continue;
      if (c < '0' || c > '9') break;
      any = true;
    }
    return any;
  };
  const auto eat_hex = [&]() {
    bool any = false;
    for (; i < n_; ++i) {
      const u8 c = s_[i];
      if (c == '_') continue;
      if (!is_hex(c)) break;
      any = true;
    }
    return any;
  };
  bool is_float = false;
  bool empty_exponent = false;
  bool done = false;
  if (s_[begin] == '0') {
    const u8 c = at(i);
    if (c == 'b' || c == 'o' || c == 'x') {
      base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
      ++i;
      if (!(base == 16 ? eat_hex() : eat_decimal())) {
        i = skip_suffix(i);
        return fail(begin, "no valid digits found for number", i - begin);
      }
    } else if ((c >= '0' && c <= '9') || c == '_') {
      eat_decimal();
    } else if (c != '.' && c != 'e' && c != 'E') {
      done = true;
    }
  } else {
    eat_decimal();
  }
  const auto eat_exponent = [&]() {
    ++i;  // e or E
    if (at(i) == '-' || at(i) == '+') ++i;
    return eat_decimal();
  };
  const std::size_t digits_end = i;
  if (!done) {
    const u8 c = at(i);
    if (c == '.' && at(i + 1) != '.' && !is_id_start(char_at(i + 1))) {
      // `1.` and `1.5` are floats; `1..2` and `1.foo` are an integer and a dot.
      is_float = true;
      ++i;
      if (at(i) >= '0' && at(i) <= '9') {
        eat_decimal();
        if (at(i) == 'e' || at(i) == 'E') empty_exponent = !eat_exponent();
      }
    } else if (c == 'e' || c == 'E') {
      is_float = true;
      empty_exponent = !eat_exponent();
    }
  }
  const std::size_t end = skip_suffix(i);
  if (is_float) {
    if (empty_exponent) return fail(begin, "expected at least one digit in exponent", end - begin);
    if (base != 10) {
      const char* name = base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary";
      return fail(begin, cat({name, " float literal is not supported"}), end - begin);
    }
  } else if (base == 2 || base == 8) {
    for (std::size_t k = begin + 2; k < digits_end; ++k) {
      const u8 c = s_[k];
      if (c != '_' && c - '0' >= base) {
        return fail(k, cat({"invalid digit for a base ", std::to_string(base), " literal"}));
      }
    }
  }
  out_.push_literal(slice(begin, end), span(begin, end));
  pos_ = end;
  return true;
}

// One escape after a backslash at i (i points at the backslash).
bool Lexer::check_escape(std::size_t& i, std::size_t e, Mode mode, char32_t& value) {
  const std::size_t start = i;
  ++i;
  if (i >= e) return fail(start, "unknown character escape");
  const u8 c = s_[i++];
  switch (c) {
    case 'n':
      value = '\n';
      return true;
    case 'r':
      value = '\r';
      return true;
    case 't':
      value = '\t';
      return true;
    case '\\':
      value = '\\';
      return true;
    case '\'':
      value = '\'';
      return true;
    case '"':
      value = '"';
      return true;
    case '0':
      value = 0;
      return true;
    case 'x': {
      if (i >= e) return fail(start, "numeric character escape is too short", i - start);
      if (!is_hex(s_[i]))
        return fail(i,
                    cat({"invalid character in numeric character escape: `", quoted_char(char_at(i)), "`"}));
      if (i + 1 >= e) return fail(start, "numeric character escape is too short", i + 1 - start);
      if (!is_hex(s_[i + 1])) {
        return fail(i + 1, cat({"invalid character in numeric character escape: `",
                                quoted_char(char_at(i + 1)), "`"}));
      }
      value = hex_value(s_[i]) * 16 + hex_value(s_[i + 1]);
      i += 2;
      if (value >= 0x80 && !allows_high_bytes(mode)) return fail(start, "out of range hex escape", 4);
      return true;
    }
    case 'u': {
      if (i >= e || s_[i] != '{') return fail(start, "incorrect unicode escape sequence", 2);
      ++i;
      if (i >= e) return fail(start, "unterminated unicode escape", i - start);
      if (s_[i] == '_') return fail(i, "invalid start of unicode escape: `_`");
      if (s_[i] == '}') return fail(start, "empty unicode escape", i + 1 - start);
      std::uint32_t v = 0;
      int digits = 0;
      for (;;) {
        if (i >= e) return fail(start, "unterminated unicode escape", i - start);
        const u8 d = s_[i];
        if (d == '}') {
          ++i;
          break;
        }
        ++i;
        if (d == '_') continue;
        if (!is_hex(d)) {
          return fail(i - 1,
                      cat({"invalid character in unicode escape: `", quoted_char(char_at(i - 1)), "`"}));
        }
        if (++digits <= 6) v = v * 16 + hex_value(d);
      }
      if (digits > 6) return fail(start, "overlong unicode escape", i - start);
      if (!allows_unicode(mode)) {
        return fail(start, "unicode escape in byte string", i - start);
      }
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return fail(start, "invalid unicode character escape", i - start);
      value = v;
      return true;
    }
    default: {
      int len;
      const char32_t ch = char_at(i - 1, len);
      return fail(i - 1, cat({"unknown character escape: `", quoted_char(ch), "`"}), len);
    }
  }
}

// Checks the contents [b, e) of a non-raw string-like literal.
bool Lexer::check_escaped(std::size_t b, std::size_t e, Mode mode) {
  for (std::size_t i = b; i < e;) {
    const u8 c = s_[i];
    if (c == '\\') {
      if (i + 1 < e && (s_[i + 1] == '\n' || (s_[i + 1] == '\r' && i + 2 < e && s_[i + 2] == '\n'))) {
        // A line continuation skips the newline and the next line's indent.
        i += 1;
        while (i < e && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n' || s_[i] == '\r')) ++i;
        continue;
      }
      char32_t v;
      const std::size_t at_escape = i;
      if (!check_escape(i, e, mode, v)) return false;
      if (mode == Mode::CStr && v == 0) {
        return fail(at_escape, "null characters in C string literals are not supported", i - at_escape);
      }
      continue;
    }
    if (c == '\r') {
      if (i + 1 < e && s_[i + 1] == '\n') {
        i += 2;
        continue;
      }
      return fail(i, mode == Mode::ByteStr ? "bare CR not allowed in byte string literal"
                                           : "bare CR not allowed in string, use `\\r` instead");
    }
    if (c == 0 && mode == Mode::CStr)
      return fail(i, "null characters in C string literals are not supported");
    if (c >= 0x80 && mode == Mode::ByteStr) {
      int len;
      char_at(i, len);
      return fail(i, "non-ASCII character in byte string literal", len);
    }
    ++i;
  }
  return true;
}

// `"..."`, `b"..."`, `c"..."`: open is the offset of the opening quote.
bool Lexer::lex_quoted(std::size_t begin, std::size_t open, Mode mode) {
  std::size_t i = open + 1;
  bool special = false;  // a backslash, CR, NUL or non-ASCII byte inside
  bool has_cr = false;
  for (;;) {
    const bool* stop = kTables.string_stop[mode == Mode::ByteStr ? 1 : 0];
    while (i < n_ && !stop[s_[i]]) ++i;
    if (i >= n_) {
      const char* what = mode == Mode::ByteStr ? "unterminated double quote byte string"
                         : mode == Mode::CStr  ? "unterminated C string"
                                               : "unterminated double quote string";
      return fail(open, what);
    }
    const u8 c = s_[i];
    if (c == '"') break;
    special = true;
    if (c == '\\' && i + 1 < n_ && (s_[i + 1] == '\\' || s_[i + 1] == '"')) {
      i += 2;
    } else {
      if (c == '\r') has_cr = true;
      ++i;
    }
  }
  const std::size_t close = i;
  if (special && !check_escaped(open + 1, close, mode)) return false;
  std::size_t end;
  if (!quoted_suffix(close + 1, end)) return false;
  push_literal(begin, end, has_cr);
  pos_ = end;
  return true;
}

// `r#"..."#` and its byte and C forms: hashes_at is the offset after the r.
bool Lexer::lex_raw(std::size_t begin, std::size_t hashes_at, Mode mode) {
  std::size_t i = hashes_at;
  while (i < n_ && s_[i] == '#') ++i;
  const std::size_t hashes = i - hashes_at;
  if (i >= n_ || s_[i] != '"') {
    const char32_t c = i < n_ ? char_at(i) : U' ';
    return fail(
        begin,
        cat({"found invalid character; only `#` is allowed in raw string delimitation: ", quoted_char(c)}),
        i - begin);
  }
  const std::size_t content = i + 1;
  i = content;
  std::size_t close = 0;
  for (;;) {
    const void* q = i < n_ ? std::memchr(s_ + i, '"', n_ - i) : nullptr;
    if (!q) return fail(begin, "unterminated raw string", hashes_at - begin + hashes + 1);
    close = static_cast<const u8*>(q) - s_;
    std::size_t k = close + 1;
    std::size_t h = 0;
    while (h < hashes && k < n_ && s_[k] == '#') ++h, ++k;
    i = k;
    if (h == hashes) break;
  }
  if (hashes > 255) {
    return fail(
        begin,
        cat({"too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but found ",
             std::to_string(hashes)}),
        hashes_at - begin + hashes);
  }
  bool has_cr = false;
  for (std::size_t k = content; k < close; ++k) {
    const u8 c = s_[k];
    if (c == '\r') {
      if (k + 1 < close && s_[k + 1] == '\n') {
        has_cr = true;
        continue;
      }
      return fail(k, "bare CR not allowed in raw string");
    }
    if (c == 0 && mode == Mode::CStr)
      return fail(k, "null characters in C string literals are not supported");
    if (c >= 0x80 && mode == Mode::ByteStr) {
      int len;
      char_at(k, len);
      return fail(k, "non-ASCII character in raw byte string literal", len);
    }
  }
  std::size_t end;
  if (!quoted_suffix(i, end)) return false;
  push_literal(begin, end, has_cr);
  pos_ = end;
  return true;
}

// After `'` (at begin, or at begin + 1 for `b'`): a lifetime or a char
// literal, told apart the way the compiler does.
bool Lexer::lex_quote(std::size_t begin) {
  const bool byte = s_[begin] == 'b';
  const std::size_t q = begin + (byte ? 1 : 0);
  int len1;
  const char32_t first = char_at(q + 1, len1);
  const char32_t second = len1 ? char_at(q + 1 + len1) : 0;
  if (!byte && len1 && second != '\'' && (is_id_start(first) || (first >= '0' && first <= '9'))) {
    // A lifetime, unless an identifier-like run ends in a quote (`'ab'`).
    if (first == 'r' && second == '#') {
      int len3;
      const char32_t third = char_at(q + 3, len3);
      if (len3 && is_id_start(third)) {
        const std::size_t end = skip_ident_continue(q + 3 + len3);
        const std::string_view name = slice(q + 3, end);
        if (cannot_be_raw(name)) {
          return fail(begin, cat({"`", name, "` cannot be a raw lifetime"}), end - begin);
        }
        const SpanId sp = span(begin, end);
        push_punct(begin, Spacing::Joint, sp);
        out_.push_ident(ident_text(q + 1, q + 3, end), sp);
        pos_ = end;
        return true;
      }
    }
    const std::size_t end = skip_ident_continue(q + 1 + len1);
    if (at(end) == '\'') {
      return fail(begin, "character literal may only contain one codepoint", end + 1 - begin);
    }
    if (first >= '0' && first <= '9') {
      return fail(begin, "lifetimes cannot start with a number", end - begin);
    }
    if (at(end) == '#') {
      return fail(begin, cat({"prefix `", slice(begin, end), "` is unknown"}), end - begin);
    }
    const SpanId sp = span(begin, end);
    push_punct(begin, Spacing::Joint, sp);
    out_.push_ident(ident_text(q + 1, q + 1, end), sp);
    pos_ = end;
    return true;
  }
  // A char literal: scanned as the compiler scans it, so an unterminated one
  // stops at the line end or at a `/`.
  std::size_t i = q + 1;
  bool terminated = false;
  if (len1 && second == '\'' && first != '\\') {
    i = q + 1 + len1 + 1;
    terminated = true;
  } else {
    while (i < n_) {
      const u8 c = s_[i];
      if (c == '\'') {
        ++i;
        terminated = true;
        break;
      }
      if (c == '/') break;
      if (c == '\n' && at(i + 1) != '\'') break;
      if (c == '\\') {
        ++i;
        if (i < n_) {
          int l;
          char_at(i, l);
          i += l;
        }
        continue;
      }
      int l;
      char_at(i, l);
      i += l;
    }
  }
  if (!terminated) {
    return fail(q, byte ? "unterminated byte constant" : "unterminated character literal");
  }
  const Mode mode = byte ? Mode::Byte : Mode::Char;
  const std::size_t cb = q + 1;
  const std::size_t ce = i - 1;
  if (cb == ce) return fail(cb, byte ? "empty byte literal" : "empty character literal");
  std::size_t k = cb;
  const u8 c = s_[k];
  if (c == '\\') {
    char32_t v;
    if (!check_escape(k, ce, mode, v)) return false;
  } else if (c == '\n' || c == '\t' || c == '\'') {
    return fail(k, cat({byte ? "byte" : "character", " constant must be escaped: `", quoted_char(c), "`"}));
  } else if (c == '\r') {
    return fail(k, cat({"bare CR not allowed in ", byte ? "byte" : "character", " literal"}));
  } else {
    int l;
    char_at(k, l);
    if (byte && c >= 0x80) return fail(k, "non-ASCII character in byte literal", l);
    k += l;
  }
  if (k != ce) {
    return fail(
        begin,
        byte ? "byte literal may only contain one byte" : "character literal may only contain one codepoint",
        i - begin);
  }
  std::size_t end;
  if (!quoted_suffix(i, end)) return false;
  out_.push_literal(slice(begin, end), span(begin, end));
  pos_ = end;
  return true;
}

bool Lexer::open_group(std::size_t pos) {
  const Delimiter d = kTables.delimiter[s_[pos]];
  const std::size_t entry = out_.open_group(d, located_span(pos, pos + 1));
  stack_.push_back({entry, pos, d});
  pos_ = pos + 1;
  return true;
}

bool Lexer::close_group(std::size_t pos) {
  const bool inside = options_.inside_group;
  if (stack_.empty() && !inside)
    return fail(pos, cat({"unexpected closing delimiter: `", slice(pos, pos + 1), "`"}));
  if ((stack_.empty() ? options_.group : stack_.back().delimiter) != kTables.delimiter[s_[pos]])
    return fail(pos, cat({"mismatched closing delimiter: `", slice(pos, pos + 1), "`"}));
  if (stack_.empty()) return at_group_end_ = true;  // the caller's group; pos_ stays at it
  const Open open = stack_.back();
  stack_.pop_back();
  if (!fixed_span_) spans_[out_[open.entry].span].byte_end = static_cast<std::uint32_t>(pos + 1);
  out_.close_group(open.entry);
  pos_ = pos + 1;
  return true;
}

// A file that starts with `#!` not followed by `[` (whitespace and plain
// comments aside) starts with a shebang line, which is no part of the code.
std::size_t Lexer::skip_shebang(std::size_t pos, std::size_t& looked_at) const {
  looked_at = pos + 2;
  if (at(pos) != '#' || at(pos + 1) != '!') return pos;
  std::size_t i = pos + 2;
  while (i < n_) {
    const u8 c = s_[i];
    if (kTables.cls[c] == kSpace) {
      ++i;
    } else if (c >= 0x80) {
      int len;
      const char32_t cp = char_at(i, len);
      if (!is_unicode_space(cp)) break;
      i += len;
    } else if (c == '/' && at(i + 1) == '/' &&
               !(at(i + 2) == '!' || (at(i + 2) == '/' && at(i + 3) != '/'))) {
      while (i < n_ && s_[i] != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*' &&
               !(at(i + 2) == '!' || (at(i + 2) == '*' && at(i + 3) != '*' && at(i + 3) != '/'))) {
      std::size_t depth = 1;
      i += 2;
      while (i < n_ && depth) {
        if (s_[i] == '/' && at(i + 1) == '*') {
          ++depth;
          i += 2;
        } else if (s_[i] == '*' && at(i + 1) == '/') {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      }
    } else {
      break;
    }
  }
  looked_at = i + 1;
  if (at(i) == '[' && i < n_) return pos;
  const void* nl = std::memchr(s_ + pos, '\n', n_ - pos);
  return nl ? static_cast<const u8*>(nl) - s_ : n_;
}

Result<TokenStream> Lexer::run() {
  const std::size_t bad = utf8_error(s_, n_);
  if (bad != n_) {
    fail(bad, "stream did not contain valid UTF-8");
    return make_error();
  }
  if (options_.source_file) {
    std::size_t looked_at;
    pos_ = code_start(looked_at);
  }
  // Real code has one token per three to five bytes. Growing costs a copy
  // and a second allocation, while capacity never written costs little (a
  // large block is only mapped, never touched), so reserve for the dense end.
  if (!fixed_span_) spans_.reserve(spans_.size() + n_ / 2 + 8);
  out_.reserve(n_ / 2 + 8);
  if (lex_tokens() == Step::Failed) return make_error();
  return std::move(out_);
}

void Lexer::rebase(const u8* new_text) {
  const auto old_begin = reinterpret_cast<std::uintptr_t>(s_);
  const auto old_end = old_begin + n_;
  for (std::size_t i = 0; i < out_.size(); ++i) {
    Token& t = out_[i];
    const auto at = reinterpret_cast<std::uintptr_t>(t.text.data());
    if (t.text.empty() || at < old_begin || at >= old_end) continue;
    t.text = std::string_view(reinterpret_cast<const char*>(new_text) + (at - old_begin), t.text.size());
  }
}

void Lexer::take_back(std::size_t p) {
  std::size_t n = out_.size();
  while (n > 0 && spans_[out_[n - 1].span].byte_begin >= p) --n;
  if (n == out_.size()) return;
  spans_.truncate(out_[n].span);
  out_.truncate(n);
}

Lexer::Step Lexer::resume(std::string_view text, bool final) {
  const u8* const data = reinterpret_cast<const u8*>(text.data());
  if (data != s_ && !out_.empty()) rebase(data);
  s_ = data;
  n_ = text.size();
  final_ = final;
  sure_until_ = final ? SIZE_MAX : n_ > kLookahead ? n_ - kLookahead : 0;
  if (!started_) {
    if (options_.source_file && from_ == 0) {
      if (unsure(3)) return Step::NeedsMore;
      std::size_t looked_at;
      const std::size_t after = code_start(looked_at);
      if (unsure(looked_at)) return Step::NeedsMore;
      pos_ = after;
    }
    started_ = true;
    // Room for the piece and the tree that ends it; a long tree regrows.
    const std::size_t left = n_ - pos_;
    const std::size_t expect = (left < min_tokens_ * 8 ? left : min_tokens_ * 8) / 2 + 8;
    if (!fixed_span_) spans_.reserve(spans_.size() + expect);
    out_.reserve(expect);
  }
  const Step step = lex_tokens();
  if (step == Step::NeedsMore) return step;
  // The bytes are checked as far as they were read (the whole text after
  // an error, whose message may then be the UTF-8 one, as in run()).
  const std::size_t checked_end = step == Step::Done ? pos_ : n_;
  const std::size_t bad = from_ + utf8_error(s_ + from_, checked_end - from_);
  if (bad != checked_end) {
    fail(bad, "stream did not contain valid UTF-8");
    return Step::Failed;
  }
  return step;
}

// Lexes on from pos_. Piece by piece, with more of the file still to read,
// a token that comes too near the end of text (or fails there) is taken
// back, to be lexed again once more is read; a one-byte token (a delimiter)
// is never taken back, so the stack of open groups only grows and shrinks
// with tokens that stay.
void Lexer::find_plain_guard() {
  // A text that ends in a long run of words and spaces (prose, or a cut
  // inside one) leaves runs to the dispatch near its end rather than make
  // every piece look far back.
  constexpr std::size_t kLookBack = 1024;
  plain_guard_ = 0;
  if (n_ == 0) return;
  const std::size_t last = sure_until_ < n_ - 1 ? sure_until_ : n_ - 1;
  const std::size_t stop = last > kLookBack ? last - kLookBack : 0;
  for (std::size_t g = last; g > stop; --g) {
    const u8 c = s_[g];
    if (kTables.cls[c] != kSpace && !kTables.ident_continue[c]) {
      plain_guard_ = g;
      return;
    }
  }
}

bool Lexer::lex_plain_run() {
  // Room for a run between two tokens that lex_tokens takes (literals,
  // numbers, comments), checked once: every token here takes a byte at
  // least, and one entry and one span at most.
  constexpr std::size_t kRunRoom = 256;
  if (fixed_span_ || pos_ >= plain_guard_) return false;
  EntryWriter out = out_.start_writing(kRunRoom);
  SpanWriter spans = spans_.start_adding(kRunRoom);
  const std::size_t out_room = out_.room(out);
  const std::size_t span_room = spans_.room(spans);
  const std::size_t room = out_room < span_room ? out_room : span_room;
  const u8* const s = s_;
  const u8* const text_end = s + n_;
  const u8* const guard = s + plain_guard_;
  const u8* const limit = s + (plain_guard_ - pos_ < room ? plain_guard_ : pos_ + room);
  const auto offset = [s](const u8* q) { return static_cast<std::uint32_t>(q - s); };
  const auto text = [](const u8* b, const u8* e) {
    return TextView(reinterpret_cast<const char*>(b), static_cast<std::size_t>(e - b));
  };
  const u8* p = s + pos_;
  bool piece_end = false;
  while (p < limit) {
    const u8 c = *p;
    switch (kTables.cls[c]) {
      case kSpace:
        ++p;
        if (c == '\n') p = skip_indentation(p, text_end);
        continue;
      case kIdentStart:
      case kPrefix: {
        // After a prefix letter, a plain end also rules out a raw
        // identifier and a literal (see lex_prefixed).
        const u8* e = p + 1;
        while (kTables.ident_continue[*e]) ++e;
        if (!kTables.ends_plain_ident[*e]) break;
        out.push_ident(text(p, e), spans.add({Location::Located, offset(p), offset(e)}),
                       reinterpret_cast<const char*>(text_end));
        p = e;
        continue;
      }
      case kDigit: {
        // A decimal integer with no suffix: what lex_number makes of a
        // run of digits that no letter, `_`, `.` or non-ASCII byte follows.
        const u8* e = p + 1;
        while (*e >= '0' && *e <= '9') ++e;
        if (kTables.ident_continue[*e] || *e == '.' || *e >= 0x80) break;
        out.push_literal(text(p, e), spans.add({Location::Located, offset(p), offset(e)}));
        p = e;
        continue;
      }
      case kDoubleQuote: {
        // A string with no escape, CR or NUL that closes before the guard
        // and has no suffix: what lex_quoted makes of it with nothing to
        // check (its UTF-8 is checked with the rest of the piece).
        const u8* e = p + 1;
        while (e < guard && !kTables.string_stop[0][*e]) ++e;
        if (e == guard || *e != '"' || kTables.ident_continue[e[1]] || e[1] >= 0x80) break;
        e += 1;
        out.push_literal(text(p, e), spans.add({Location::Located, offset(p), offset(e)}));
        p = e;
        continue;
      }
      case kPunct: {
        // A top-level `;` may end the piece: lex_tokens decides.
        if (c == ';' && stack_.empty()) break;
        const u8 next = p[1];
        const bool joint =
            kTables.punct[next] && !(next == '/' && (p + 2 < text_end && (p[2] == '/' || p[2] == '*')));
        out.push_punct_text(text(p, p + 1), joint ? Spacing::Joint : Spacing::Alone,
                            spans.add({Location::Located, offset(p), offset(p) + 1}));
        ++p;
        continue;
      }
      case kOpen: {
        const Delimiter d = kTables.delimiter[c];
        const std::size_t entry = out.open_group(d, spans.add({Location::Located, offset(p), offset(p) + 1}));
        stack_.push_back({entry, offset(p), d});
        ++p;
        continue;
      }
      case kClose: {
        // A closer that does not match is an error, which close_group makes.
        if (stack_.empty() || stack_.back().delimiter != kTables.delimiter[c]) break;
        const std::size_t entry = stack_.back().entry;
        stack_.pop_back();
        spans[out[entry].span].byte_end = offset(p) + 1;
        out.close_group(entry);
        ++p;
        if (stack_.empty() && min_tokens_ != 0 && out.size() >= min_tokens_) {
          piece_end = true;
          break;
        }
        continue;
      }
      case kOther:
      case kQuote:
      case kSlash:
      case kNonAscii:
        break;
      default:
        // Every class is named above: no range check before the jump.
        unreachable();
    }
    break;
  }
  out_.finish_writing(out);
  spans_.finish_adding(spans);
  pos_ = static_cast<std::size_t>(p - s);
  return piece_end;
}

Lexer::Step Lexer::lex_tokens() {
  find_plain_guard();
  for (;;) {
    if (lex_plain_run()) return Step::Done;
    // Whitespace comes between most tokens: skipped here, it costs no pass
    // of the loop of its own.
    const std::size_t p = skip_spaces(pos_);
    pos_ = p;
    if (p >= n_ || unsure(p + 1)) break;
    const u8 c = s_[p];
    bool ok = true;
    bool piece_end = false;
    switch (kTables.cls[c]) {
      case kSpace:  // skipped above
        break;
      case kPrefix:
        if (lex_prefixed(p, ok)) break;
        [[fallthrough]];
      case kIdentStart: {
        // Most identifiers are ASCII and end before a character that
        // cannot start a literal prefix: they need none of lex_ident's
        // checks.
        std::size_t end = p + 1;
        while (end < n_ && kTables.ident_continue[s_[end]]) ++end;
        if (kTables.ends_plain_ident[at(end)]) {
          out_.push_ident(slice(p, end), located_span(p, end));
          pos_ = end;
          break;
        }
        ok = lex_ident(p, p + 1);
        break;
      }
      case kDigit:
        ok = lex_number(p);
        break;
      case kPunct:
        push_punct(p, spacing_after(p + 1), located_span(p, p + 1));
        pos_ = p + 1;
        piece_end = c == ';' && at_piece_end();
        break;
      case kSlash: {
        const u8 c1 = at(p + 1);
        if (c1 == '/') {
          ok = lex_line_comment(p);
        } else if (c1 == '*') {
          ok = lex_block_comment(p);
        } else {
          push_punct(p, spacing_after(p + 1), span(p, p + 1));
          pos_ = p + 1;
        }
        break;
      }
      case kOpen:
        ok = open_group(p);
        break;
      case kClose:
        ok = close_group(p);
        piece_end = ok && (at_group_end_ || at_piece_end());
        break;
      case kQuote:
        ok = lex_quote(p);
        break;
      case kDoubleQuote:
        ok = lex_quoted(p, p, Mode::Str);
        break;
      case kNonAscii: {
        int len;
        const char32_t cp = char_at(p, len);
        if (is_unicode_space(cp)) {
          pos_ = p + len;
        } else if (is_xid_start_non_ascii(cp)) {
          ok = lex_ident(p, p + len);
        } else {
          ok = fail(p, cat({"unknown start of token: ", quoted_char(cp)}), len);
        }
        break;
      }
      case kOther:
        ok = fail(p, cat({"unknown start of token: ", quoted_char(c)}));
        break;
    }
    if (!ok || unsure(pos_)) {
      if (final_) return Step::Failed;
      take_back(p);
      pos_ = p;
      return Step::NeedsMore;
    }
    if (piece_end) return Step::Done;
  }
  if (!final_) return Step::NeedsMore;
  if (!stack_.empty()) {
    const Open& open = stack_.back();
    fail(open.pos, cat({"unclosed delimiter: `", slice(open.pos, open.pos + 1), "`"}));
    return Step::Failed;
  }
  return Step::Done;
}

}  // namespace

Result<TokenStream> lex(std::string_view text, SpanTable& spans, const LexOptions& options) {
  Lexer lexer(text, spans, options);
  return lexer.run();
}

Lexer::Step Lexer::cut(std::vector<std::size_t>& open) {
  open.clear();
  for (const Open& group : stack_) open.push_back(group.pos);
  if (!stack_.empty()) {
    pos_ = stack_[0].pos;
    take_back(pos_);
    stack_.clear();
  }
  const std::size_t bad = from_ + utf8_error(s_ + from_, pos_ - from_);
  if (bad == pos_) return Step::Done;
  fail(bad, "stream did not contain valid UTF-8");
  return Step::Failed;
}

struct PieceLexer::State {
  State(SpanTable& spans, const LexOptions& lex_options)
      : options(own_spans(lex_options)), lexer({}, spans, options) {}
  // Pieces get the lexer's own spans, which take_back() goes by.
  static LexOptions own_spans(LexOptions o) {
    o.use_fixed_span = false;
    return o;
  }
  LexOptions options;
  Lexer lexer;
};

PieceLexer::PieceLexer(std::size_t from, std::size_t min_tokens, SpanTable& spans, const LexOptions& options)
    : state_(new State(spans, options)) {
  state_->lexer.start_piece(from, min_tokens == 0 ? 1 : min_tokens);
}

PieceLexer::~PieceLexer() = default;

PieceLexer::Status PieceLexer::lex(std::string_view text, bool final) {
  switch (state_->lexer.resume(text, final)) {
    case Lexer::Step::Done:
      return Status::Done;
    case Lexer::Step::NeedsMore:
      return Status::NeedsMore;
    case Lexer::Step::Failed:
      break;
  }
  return Status::Failed;
}

std::size_t PieceLexer::end() const {
  return state_->lexer.pos();
}

TokenStream PieceLexer::take() {
  return state_->lexer.take();
}

void PieceLexer::reuse(TokenStream storage) {
  state_->lexer.reuse(std::move(storage));
}

ExpansionError PieceLexer::error() {
  return state_->lexer.error();
}

bool PieceLexer::at_group_end() const {
  return state_->lexer.at_group_end();
}

std::size_t PieceLexer::cut_point(bool& opens) const {
  return state_->lexer.cut_point(opens);
}

PieceLexer::Status PieceLexer::cut(std::vector<std::size_t>& open) {
  return state_->lexer.cut(open) == Lexer::Step::Done ? Status::Done : Status::Failed;
}

}  // namespace wembic

// The lexer's state and the routines each class of token has, in files of
// the class's name: identifiers and keywords (lex_idents.h), numbers
// (lex_numbers.h), strings, characters and lifetimes (lex_quoted.h),
// comments, whitespace and the shebang (lex_comments.h), punctuation and
// groups (lex_punct.h), and the driver (lexer.cpp): the main loop, its fast
// run over plain tokens, and lexing piece by piece.
//
// They make one translation unit, lexer.cpp, which includes every one of
// these headers and nothing else does: every routine has internal linkage,
// as when the lexer was one file. Compiled apart, the routines the main
// loop calls rarely (the comments, the groups, the prefixed identifiers)
// were no longer inlined, and even those it calls out of line cost the
// loop's registers: the lexing took 1% to 2% more instructions.
//
// One forward pass over the bytes. Every token is decided by its first
// character; literals are scanned the way the compiler's lexer scans them
// (so token boundaries agree even for odd input) and then checked the way
// the compiler checks them while it tokenizes (escapes, digits, NULs). Spans
// hold byte ranges only: a line and column is found from the offset when it
// is asked for (host/span.h), which is rarely. Groups nest through an
// explicit stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/small_vector.h"
#include "lexer/lex_chars.h"
#include "lexer/lexer.h"

namespace wembic::lexing {
namespace {

class Lexer {
 public:
  Lexer(std::string_view text, SpanTable& spans, const LexOptions& options)
      : s_(reinterpret_cast<const u8*>(text.data())),
        n_(text.size()),
        spans_(spans),
        options_(options),
        fixed_span_(options.use_fixed_span) {}

  std::size_t pos() const { return pos_; }
  TokenStream take() { return std::move(out_); }
  void reuse(TokenStream storage) {
    out_ = std::move(storage);
    out_.clear();
  }
  ExpansionError error() { return make_error(); }

  // The main loop and lexing piece by piece are the driver's (lexer.cpp),
  // which derives from this class.
 protected:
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

  // Identifiers and keywords (lex_idents.h).
  // The text of an identifier token in [b, e) whose name starts at name_b
  // (after `r#` or `'`): the compiler hands identifiers over in NFC.
  std::string_view ident_text(std::size_t b, std::size_t name_b, std::size_t e);
  bool lex_ident(std::size_t begin, std::size_t after_start);
  // Whether the `r`, `b` or `c` at begin starts a raw identifier or a
  // literal; if so it is lexed, and ok says how that went.
  bool lex_prefixed(std::size_t begin, bool& ok);
  bool lex_raw_ident(std::size_t begin);

  // Numbers (lex_numbers.h).
  bool lex_number(std::size_t begin);

  // Strings, characters and lifetimes (lex_quoted.h).
  bool lex_quote(std::size_t begin);
  bool lex_quoted(std::size_t begin, std::size_t open, Mode mode);
  bool lex_raw(std::size_t begin, std::size_t hashes_at, Mode mode);
  bool check_escaped(std::size_t b, std::size_t e, Mode mode);
  bool check_plain(std::size_t k, Mode mode, bool raw);
  bool check_escape(std::size_t& i, std::size_t e, Mode mode, char32_t& value);
  void push_literal(std::size_t begin, std::size_t end, bool has_cr);

  // Comments and the shebang line (lex_comments.h);
  // whitespace is skip_spaces above.
  bool lex_line_comment(std::size_t begin);
  bool lex_block_comment(std::size_t begin);
  void push_doc(std::size_t begin, std::size_t end, std::size_t content_b, std::size_t content_e, bool inner);
  // The doc literal of content [cb, ce), quotes and escapes included, into
  // a sink (lex_comments.h).
  template <class Sink>
  void escape_doc(Sink& lit, std::size_t cb, std::size_t ce) const;
  // Comments at least this long are written in place (push_doc).
  static constexpr std::size_t kLongDoc = std::size_t{64} << 10;
  std::size_t skip_shebang(std::size_t pos, std::size_t& looked_at) const;
  // Where a source file's code starts: after a byte order mark and a shebang
  // line. looked_at: how far the text was read to decide.
  std::size_t code_start(std::size_t& looked_at) const {
    const bool bom = n_ >= 3 && s_[0] == 0xEF && s_[1] == 0xBB && s_[2] == 0xBF;
    return skip_shebang(bom ? 3 : 0, looked_at);
  }

  // Punctuation and groups (here and lex_punct.h).
  Spacing spacing_after(std::size_t i) const {
    const u8 c = at(i);
    if (!kTables.punct[c]) return Spacing::Alone;
    if (c == '/' && (at(i + 1) == '/' || at(i + 1) == '*')) return Spacing::Alone;
    return Spacing::Joint;
  }
  // A punctuation character whose text is its byte in the input.
  void push_punct(std::size_t at, Spacing spacing, SpanId sp) {
    out_.push_punct_text(slice(at, at + 1), spacing, sp);
  }
  bool open_group(std::size_t pos);
  bool close_group(std::size_t pos);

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
  // Piece by piece, how far a token may end and still be sure: the end of
  // text when it is final, else a few bytes before it (the driver's
  // kLookahead). Past it the driver takes the token back and lexes it again
  // once more text is read.
  std::size_t sure_until_ = SIZE_MAX;
  bool unsure(std::size_t end) const { return end > sure_until_; }
  // Piece by piece inside a group (options_.inside_group): the piece stopped
  // at that group's closing delimiter.
  bool at_group_end_ = false;
  LexError error_;
  // Working space for normalizing non-ASCII identifiers.
  std::vector<char32_t> chars_;
  std::vector<char32_t> scratch_;
  std::string normalized_;
  // Working space for doc-comment literals, reused from one to the next.
  std::string doc_;
};

}  // namespace
}  // namespace wembic::lexing

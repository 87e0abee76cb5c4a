// Identifiers and keywords: plain and raw identifiers, the reserved
// prefixes before a quote or `#`, and the letters r, b and c that may start
// a raw identifier or a literal instead. A keyword is an identifier here;
// the token stream gives each its kind as it is appended.
// Part of the lexer's one translation unit (see lex_state.h).
#pragma once

#include "lexer/lex_state.h"
#include "lexer/unicode_nfc.h"

namespace wembic::lexing {
namespace {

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

}  // namespace
}  // namespace wembic::lexing

// The letters r, b and c, which may start a raw identifier or a literal
// instead of an identifier; inline, as the main loop calls it (the rest of
// identifiers is in lex_idents.cpp).
#pragma once

#include "lexer/lex_state.h"

namespace wembic::lexing {

WEMBIC_LEX_INLINE bool Lexer::lex_prefixed(std::size_t p, bool& ok) {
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

}  // namespace wembic::lexing

// Line and block comments, which the main loop skips or turns into doc
// attributes; inline, as the main loop calls them (the rest is in
// lex_comments.cpp).
#pragma once

#include "lexer/lex_state.h"

namespace wembic::lexing {

WEMBIC_LEX_INLINE bool Lexer::lex_line_comment(std::size_t begin) {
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

WEMBIC_LEX_INLINE bool Lexer::lex_block_comment(std::size_t begin) {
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

}  // namespace wembic::lexing

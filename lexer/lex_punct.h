// Groups: an opening delimiter goes on the stack of open groups, a closing
// one must match its top. Punctuation characters are pushed where they
// are met (push_punct, spacing_after in lex_state.h).
// Part of the lexer's one translation unit (see lex_state.h).
#pragma once

#include "lexer/lex_state.h"

namespace wembic::lexing {
namespace {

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

}  // namespace
}  // namespace wembic::lexing

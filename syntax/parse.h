// Parsing one function item, and printing it back.
#pragma once

#include <vector>

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"
#include "syntax/tree.h"

namespace wembic::syntax {

// Past this many nested rules the parse stops with an error at the token
// where it stopped.
inline constexpr unsigned kMaxDepth = 16384;

struct ParsedFn {
  FnItem item;
  // The spacing each punctuation entry of the input prints back with: within
  // one operator of the grammar every character but the last is joint. Inside
  // macro arguments, the spacing as written. Same length as the input.
  std::vector<Spacing> spacing;
};

// Parses the whole stream as exactly one function item. A token left after
// the item is "unexpected token" at that token; an error at the end of the
// input (or of a group) carries end_span, in practice the call site (or the
// group's span).
Result<ParsedFn> parse_fn_item(const TokenStream& input, const SpanTable& spans);

// The item's tokens in order, each with its own span and source, punctuation
// spaced per the grammar, lifetimes as `'` joint, groups with their delimiter.
void print_fn_item(const TokenStream& input, const ParsedFn& parsed, TokenStream& out);

}  // namespace wembic::syntax

// Parsing entry points and printing back.
//
// Printing needs no decision of its own: the parser has already settled the
// spacing of every punctuation entry (the block-like rule, the splitting of
// `>>` and all), so printing is a copy of the entries with the spacing
// overwritten. Groups, invisible ones included, keep their delimiter, span
// and source because their entries are copied.
//
// The inside of an invisible group keeps the spacing it came with: such a
// group is a fragment the compiler has parsed already, and it keeps its
// meaning (its precedence) only when handed back as the very group it was,
// which needs its tokens unchanged.
#include "syntax/parse.h"
#include "syntax/parser.h"

namespace wembic::syntax {

namespace {

// One function item from the start of input; `whole`: nothing may follow it.
Result<ParsedFn> parse_item(StreamSlice input, const SpanTable& spans, bool whole, std::size_t* end,
                            bool* ran_out) {
  // The tree keeps short lists inline, so moving it copies elements: build
  // it in the result itself, which every path returns (no move at all).
  Result<ParsedFn> result{Result<ParsedFn>::InPlace{}};
  ParsedFn& parsed = *result;
  // Every entry as written until the grammar decides otherwise.
  parsed.spacing.resize(input.size());
  detail::Parser parser(input, spans, parsed.spacing.data());
  bool ok = parser.fn_item(&parsed.item);
  if (ok && whole && !parser.at_end()) ok = parser.fail_unexpected();
  // A stop of the depth guard is final however the rules above it went on.
  if (parser.stopped()) ok = false;
  if (end) *end = parser.index(parser.p_);
  if (ran_out) *ran_out = !ok && parser.ran_out();
  if (!ok) {
    result = Result<ParsedFn>(parser.take_error());
  } else if (!whole) {
    parsed.spacing.truncate(*end);
  }
  return result;
}

}  // namespace

Result<ParsedFn> parse_fn_item(StreamSlice input, const SpanTable& spans) {
  return parse_item(input, spans, true, nullptr, nullptr);
}

Result<ParsedFn> parse_fn_item_prefix(StreamSlice input, const SpanTable& spans, std::size_t& end,
                                      bool& ran_out) {
  return parse_item(input, spans, false, &end, &ran_out);
}

void print_fn_item(StreamSlice input, const ParsedFn& parsed, TokenStream& out) {
  const std::size_t base = out.size();
  out.append_entries(input.stream, input.first, input.first + input.size());
  const std::size_t n = input.size();
  const SpacingDecision* spacing = parsed.spacing.data();
  for (std::size_t i = 0; i < n; ++i) {
    Token& t = out[base + i];
    if (t.kind == TokenKind::Group && t.delimiter == Delimiter::None)
      i += t.offset;
    else if (t.kind == TokenKind::Punct && spacing[i] != SpacingDecision::AsWritten)
      t.spacing = spacing[i] == SpacingDecision::Joint ? Spacing::Joint : Spacing::Alone;
  }
}

}  // namespace wembic::syntax

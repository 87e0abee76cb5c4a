// A read-only view of the parsed handler: its token stream, the span table of
// the expansion and the signature tree. Every Part of the macro reads the
// item through it.
#pragma once

#include "host/span.h"
#include "host/token.h"
#include "syntax/parse.h"
#include "syntax/tree.h"

namespace wembic {

struct ItemView {
  syntax::StreamSlice tokens;
  const SpanTable& spans;

  // The element span of the trees in [range.begin, range.end): the first
  // located one's span, else the call site (an empty range has no tokens).
  SpanId span_of(syntax::TokenRange range) const {
    const Token* base = tokens.data();
    return element_span(Cursor(base + range.begin, base + range.end), base + range.end, spans);
  }
  // The element span of the one tree at entry index.
  SpanId span_of(std::uint32_t index) const {
    const Token& t = tokens[index];
    return span_of(syntax::TokenRange{index, index + (t.is_group() ? t.offset + 1 : 1)});
  }
  TextView text(std::uint32_t index) const { return tokens[index].text; }
};

}  // namespace wembic

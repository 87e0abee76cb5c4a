// An input over one token stream for hand-written grammars (the attribute
// arguments): reads one tree at a time, looking through invisible groups as
// if their delimiters were not there, and knows the span to blame at the end.
#pragma once

#include <cstdint>

#include "host/span.h"
#include "host/token.h"

namespace wembic::syntax {

class TokenInput {
 public:
  TokenInput(const TokenStream& stream, const SpanTable& spans, SpanId end_span)
      : stream_(stream), spans_(spans), end_span_(end_span) {
    skip_invisible();
  }

  bool eof() const { return pos_ >= stream_.size(); }
  // The next tree; only when !eof(). A delimited group is one tree.
  const Token& peek() const { return stream_[pos_]; }
  void advance() {
    const Token& t = stream_[pos_];
    pos_ += t.is_group() ? t.offset + 1 : 1;
    skip_invisible();
  }
  // The element span of the next tree, or the end span at the end.
  SpanId span() const { return eof() ? end_span_ : span_of(peek()); }
  // The element span of a tree read earlier. Asked only when blaming it:
  // whether a span has a location can be costly to learn.
  SpanId span_of(const Token& tree) const { return spans_.located(tree.span) ? tree.span : kCallSite; }

 private:
  void skip_invisible() {
    while (pos_ < stream_.size()) {
      const Token& t = stream_[pos_];
      const bool invisible = (t.is_group() || t.is_end()) && t.delimiter == Delimiter::None;
      if (!invisible) break;
      ++pos_;
    }
  }

  const TokenStream& stream_;
  const SpanTable& spans_;
  SpanId end_span_;
  std::uint32_t pos_ = 0;
};

}  // namespace wembic::syntax

// Rust source text to tokens, exactly as rustc hands them to a proc macro:
// doc comments become `#[doc = "..."]` attributes, lifetimes are `'` joint
// plus an identifier, a punctuation character is joint exactly when another
// punctuation character follows it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"

namespace wembic {

struct LexOptions {
  // Every token gets this span instead of one of its own (text lexed by the
  // templates carries the span of the piece being written).
  bool use_fixed_span = false;
  SpanId fixed_span = kCallSite;
  // Strip a leading byte order mark and a shebang line, as rustc does for a
  // whole source file (not for text lexed from a string).
  bool source_file = false;
};

// Lexes text into a stream whose token texts are views into `text` (or into
// the stream's own storage for doc-comment literals, identifiers brought to
// NFC and literals with CRLF line ends read as LF), so `text` must outlive
// the stream. Spans are added to `spans` with their byte range (line and
// column follow from it, see line_column), unless options.use_fixed_span:
// one per token, except that
// the two tokens of a lifetime share one, as do all tokens of a doc comment,
// and a group's span runs from its opening to its closing delimiter. A lex
// error carries the span of where it happened and a message such as
// "unterminated double quote string". The 2021 edition's rules apply
// (reserved prefixes, C string literals).
Result<TokenStream> lex(std::string_view text, SpanTable& spans, const LexOptions& options = {});

// Lexes a file piece by piece, so that a reader need not hold all of its
// tokens at once: whole top-level trees of text from `from`, stopping after
// the first top-level `}` or `;` once the piece holds at least min_tokens
// entries, or at the end of text. `to` is where it stopped, the next piece's
// `from`. Spans are as lex() gives them. A piece that reaches the end of
// text may be cut short there when
// text is only a prefix of the file; the caller then lexes it again with
// more text. options.source_file applies only to the piece at offset 0.
Result<TokenStream> lex_piece(std::string_view text, std::size_t from, std::size_t min_tokens,
                              SpanTable& spans, std::size_t& to, const LexOptions& options = {});

}  // namespace wembic

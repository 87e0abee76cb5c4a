// Rust source text to tokens, exactly as rustc hands them to a proc macro:
// doc comments become `#[doc = "..."]` attributes, lifetimes are `'` joint
// plus an identifier, a punctuation character is joint exactly when another
// punctuation character follows it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/owned.h"
#include "host/result.h"
#include "host/span.h"
#include "host/token.h"

namespace wembic {

// What a lexer did, for the tests that check which of its two ways lexed a
// text (see LexOptions::dispatch_only).
struct LexStats {
  // The entries it made (tokens and group ends): those of the stream lex()
  // returned, or of a piece once it is done, or so far when either failed.
  std::size_t entries = 0;
  // Of those, the entries the fast run over plain tokens made.
  std::size_t run_entries = 0;
};

struct LexOptions {
  // Every token gets this span instead of one of its own, and no span is
  // added to the table (a caller that wants the tokens alone).
  bool use_fixed_span = false;
  SpanId fixed_span = kCallSite;
  // Strip a leading byte order mark and a shebang line, as rustc does for a
  // whole source file (not for text lexed from a string).
  bool source_file = false;
  // Lex every token through the general dispatch on its first byte, with
  // the fast run over plain tokens turned off: the same tokens, spans and
  // errors, more slowly. For the tests that compare the two.
  bool dispatch_only = false;
  // Piece by piece: the piece lies inside a group whose opening delimiter
  // the caller has seen (see PieceLexer::cut), of this delimiter. Its
  // closing delimiter ends the piece (PieceLexer::at_group_end).
  bool inside_group = false;
  Delimiter group = Delimiter::Brace;
  // When set, each lex() and each PieceLexer adds what it did to *stats
  // when it finishes (counted once per run of plain tokens, so that the
  // fast run pays nothing a token for it).
  LexStats* stats = nullptr;
};

// Lexes text into a stream whose token texts are views into `text` (or into
// the stream's own storage for doc-comment literals, identifiers brought to
// NFC and literals with CRLF line ends read as LF), so `text` must outlive
// the stream. Unless options.use_fixed_span, spans are added to `spans`,
// one per token with its byte range (line and column follow from it, see
// line_column), except that the two tokens of a lifetime share one, as do
// all tokens of a doc comment, and a group's span runs from its opening to
// its closing delimiter. A lex
// error carries the span of where it happened and a message such as
// "unterminated double quote string". The 2021 edition's rules apply
// (reserved prefixes, C string literals).
Result<TokenStream> lex(std::string_view text, SpanTable& spans, const LexOptions& options = {});

// Lexes a file piece by piece as it is read, so that a reader need not hold
// all of its tokens (or all of its text) at once: whole top-level trees from
// `from`, stopping after the first top-level `}` or `;` once the piece holds
// at least min_tokens entries, or at the end of the file. Spans are as lex()
// gives them without options.use_fixed_span, which pieces ignore;
// options.source_file applies only to a piece at offset 0.
class PieceLexer {
 public:
  PieceLexer(std::size_t from, std::size_t min_tokens, SpanTable& spans, const LexOptions& options = {});
  ~PieceLexer();
  PieceLexer(const PieceLexer&) = delete;
  PieceLexer& operator=(const PieceLexer&) = delete;

  enum class Status { Done, NeedsMore, Failed };
  // Lexes on in text, the file as far as it is read (its bytes so far
  // unchanged, though they may have moved); final when text reaches the
  // end of the file. NeedsMore: the piece may go on past text, so call
  // again with more; what is lexed already is kept, so each byte is lexed
  // once however often that happens. Failed comes only with final.
  Status lex(std::string_view text, bool final);
  // After Done: where the piece stopped (the next piece's `from`), and its
  // tokens, whose texts are views into the text last passed in.
  std::size_t end() const;
  TokenStream take();
  // Before the first lex(): the piece's entries go into storage, a stream
  // of an earlier piece, cleared, whose room for entries is reused.
  void reuse(TokenStream storage);
  // After Failed: the error, its span in spans.
  ExpansionError error();
  // After Done: the piece stopped at the closing delimiter of
  // options.inside_group's group; end() is at it.
  bool at_group_end() const;
  // After NeedsMore, for a piece grown too long to hold: where cut() would
  // end it, and whether a group it leaves out opens there.
  std::size_t cut_point(bool& opens) const;
  // Ends the piece at cut_point(): before its outermost group still open,
  // which the caller may then lex inside (options.inside_group), or else
  // after its last token. Then as after Done, or Failed on a UTF-8 error in
  // what the piece holds. open gets the offsets of the opening delimiters
  // of the groups left open, outermost first.
  Status cut(std::vector<std::size_t>& open);

 private:
  struct State;
  Owned<State> state_;
};

}  // namespace wembic

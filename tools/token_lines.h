// The one-token-per-line form of a stream:
//   ident TEXT | punct C joint|alone | literal TEXT | open D | close D
// each followed by ` @LINE:COL` (where the token starts; a closing delimiter
// at its own character) or ` @call-site` for what the macro wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/span.h"
#include "host/token.h"
#include "tools/output.h"

namespace wembic::tools {

// A byte offset of a text with its line and column (1-based, columns in
// characters).
struct TextPosition {
  std::size_t offset = 0;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

// Line and column (1-based, columns in characters) of byte offsets in one
// stretch of a source text, from a table of line starts. A query costs a
// binary search, and on a line with non-ASCII characters a count from the
// last position asked on that line, so positions asked in text order cost
// time linear in the text.
class LineIndex {
 public:
  // The stretch [from.offset, end) of text, from.offset being at from.line
  // and from.column.
  LineIndex(std::string_view text, TextPosition from, std::size_t end);
  void locate(std::size_t offset, std::uint32_t& line, std::uint32_t& column) const;

 private:
  std::string_view text_;
  TextPosition from_;
  // Where each line starts, and whether it is all ASCII (column = 1 + bytes
  // from the start): five bytes a line, since a piece may hold millions of
  // lines of one comment. Offsets fit in 32 bits, as spans' do.
  std::vector<std::uint32_t> starts_;
  std::vector<bool> non_ascii_;
  // The last position counted on a non-ASCII line.
  mutable std::size_t cached_line_ = SIZE_MAX;
  mutable std::size_t cached_offset_ = 0;
  mutable std::uint32_t cached_column_ = 0;
};

// Appends the line of a group's delimiter at offset `at` of the text that
// lines indexes, for a group that no one stream holds whole.
void append_delimiter_line(Output& out, bool open, Delimiter delimiter, const LineIndex& lines,
                           std::size_t at);

// Appends the token's line to out's block (a long literal's text is written
// straight through).
void append_token_line(Output& out, const Token& token, const SpanTable& spans, const LineIndex& lines,
                       std::string_view text);

}  // namespace wembic::tools

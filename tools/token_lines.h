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

namespace wembic::tools {

// Line and column (1-based, columns in characters) of byte offsets of one
// source text. Columns on the first line count from after a byte order mark.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  void locate(std::size_t offset, std::uint32_t& line, std::uint32_t& column) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

void append_token_line(std::string& out, const Token& token, const SpanTable& spans, const LineIndex& lines,
                       std::string_view text);

}  // namespace wembic::tools

// rustc-style diagnostics for the command-line tool:
//
//   error: MESSAGE
//    --> FILE:LINE:COL
//     |
//   3 | unsafe fn h() -> String {
//     | ^^^^^^
#pragma once

#include <ostream>
#include <string_view>

#include "host/span.h"
#include "tools/token_lines.h"

namespace wembic::tools {

// source is the text the span's byte offsets index, starting at start (its
// offset in source, line and column), so that a line and column follow.
void print_diagnostic(std::ostream& err, std::string_view file, std::string_view source, TextPosition start,
                      const SpanInfo& where, std::string_view message);

}  // namespace wembic::tools

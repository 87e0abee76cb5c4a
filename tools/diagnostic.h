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

namespace wembic::tools {

void print_diagnostic(std::ostream& err, std::string_view file, std::string_view source,
                      const SpanInfo& where, std::string_view message);

}  // namespace wembic::tools

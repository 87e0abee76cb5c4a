// Streams with invisible groups, as a macro_rules! expansion hands them to a
// proc macro: each `$x` fragment arrives as a group with no delimiters. Test
// sources write such a group `$[ ... ]`.
#pragma once

#include <cstddef>
#include <vector>

#include "host/token.h"

namespace wembic::test {

// The lexed stream rebuilt entry by entry, each `$[ ... ]` an invisible
// group with the `$`'s span, so the stream classifies the groups as it
// does the compiler's fragments. The lexed text must outlive the result.
inline TokenStream with_invisible_groups(const TokenStream& lexed) {
  TokenStream out;
  std::vector<std::size_t> open;
  const auto& e = lexed.entries();
  for (std::size_t i = 0; i < e.size(); ++i) {
    const Token& t = e[i];
    if (t.is_punct('$') && i + 1 < e.size() && e[i + 1].is_group(Delimiter::Bracket)) {
      open.push_back(out.open_group(Delimiter::None, t.span));
      ++i;  // the bracket is the invisible group's
    } else if (t.is_group()) {
      open.push_back(out.open_group(t.delimiter, t.span));
    } else if (t.is_end()) {
      out.close_group(open.back());
      open.pop_back();
    } else {
      out.push(t);
    }
  }
  return out;
}

}  // namespace wembic::test

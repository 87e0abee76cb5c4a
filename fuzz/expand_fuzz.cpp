// The whole expansion on arbitrary text. The input is the attribute's
// arguments, a line `---`, then the item; without that line it is all item
// and the attribute is empty. Both are lexed as the compiler would hand them
// over (tokens numbered as the boundary numbers its records) and expanded on
// the thread libFuzzer calls, as the boundary expands on rustc's. The output must be one
// compile error, or the handler printed back followed by the entry point,
// and must pass every check the boundary relies on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lexer/lexer.h"
#include "src/lib.h"
#include "tests/support/expansion_checks.h"

namespace {

void expand_one(std::string_view data) {
  using namespace wembic;
  const auto [attr_text, item_text] = robustness::split_input(data);
  SpanTable spans;
  auto attr = lex(attr_text, spans);
  if (!attr) return;  // the compiler would not have called the macro
  auto item = lex(item_text, spans);
  if (!item) return;
  robustness::number_sources(*attr, *item);

  const TokenStream out = invocation_handler(*attr, *item, spans);
  const std::string why = robustness::check_expansion(*attr, *item, spans, out);
  if (!why.empty()) {
    std::fprintf(stderr, "expansion invariant broken: %s\n", why.c_str());
    std::abort();
  }
  // One call is one expansion: the same input gives the same output. (Not
  // worth doubling the time of the suite's megabyte inputs.)
  if (data.size() > 65536) return;
  const TokenStream again = invocation_handler(*attr, *item, spans);
  bool same = again.size() == out.size();
  for (std::size_t i = 0; same && i < out.size(); ++i)
    same = again[i].kind == out[i].kind && again[i].text == out[i].text && again[i].span == out[i].span &&
           again[i].source == out[i].source && again[i].spacing == out[i].spacing;
  if (!same) {
    std::fprintf(stderr, "expansion invariant broken: two expansions of one input differ\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  expand_one(input);
  return 0;
}

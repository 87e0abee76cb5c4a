// Lexes any text through the lexer's fast run and through its dispatch
// alone (LexOptions::dispatch_only), whole and piece by piece, and fails
// on the first token, span, piece end or error that differs, and when the
// dispatch-only side lexed an entry through the fast run (the fast side
// need not use it: an input may hold no plain token).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/support/lexer_paths.h"

using namespace wembic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lexer_paths::PathStats stats;
  auto why = lexer_paths::compare_whole(text, stats);
  // Small pieces and short reads, so that piece ends and the end of the
  // text read so far fall inside the input's tokens.
  if (!why) why = lexer_paths::compare_pieces(text, 4, 7, stats);
  if (!why) why = lexer_paths::compare_pieces(text, 64, 4096, stats);
  if (why) {
    std::fprintf(stderr, "lexer_diff_fuzz: the fast run and the dispatch differ: %s\n", why->c_str());
    std::abort();
  }
  return 0;
}

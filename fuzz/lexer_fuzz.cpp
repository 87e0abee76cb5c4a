// Lexes any text (as a whole source file, so the BOM and shebang rules run);
// what lexes must be a well-formed flat stream whose spans point inside the
// text, and its tokens printed back as text must lex to the same tokens with
// the same spacing wherever text can show it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lexer/lexer.h"
#include "tests/support/corpus_tools.h"

using namespace wembic;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "lexer_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

void one_input(std::string_view text) {
  SpanTable spans;
  LexOptions opt;
  opt.source_file = true;
  auto lexed = lex(text, spans, opt);
  if (!lexed) {
    if (lexed.error().span >= spans.size())
      fail("error span out of range", std::string(lexed.error().message));
    if (lexed.error().message.empty()) fail("empty error message", "");
    return;
  }
  const TokenStream& s = *lexed;
  if (auto why = corpus::check_structure(s, spans.size())) fail("malformed stream", *why);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Token& t = s[i];
    const SpanInfo& info = spans[t.span];
    if (t.span != kCallSite && (info.byte_begin > info.byte_end || info.byte_end > text.size() ||
                                info.location != Location::Located)) {
      fail("span outside the text", "entry " + std::to_string(i));
    }
    // A punctuation character is joint exactly when another follows directly.
    if (t.is_punct() && t.spacing == Spacing::Joint && t.punct() != '\'' &&
        (i + 1 >= s.size() || !s[i + 1].is_punct())) {
      fail("joint punctuation before a non-punctuation token", "entry " + std::to_string(i));
    }
  }
  const std::string printed = corpus::render(s);
  if (!corpus::relex_comparable(printed)) return;
  SpanTable spans2;
  auto again = lex(printed, spans2);
  if (!again) fail("printed tokens do not lex", std::string(again.error().message) + "\nprinted: " + printed);
  corpus::CompareOptions cmp;
  cmp.spans = false;
  cmp.spacing = true;
  if (auto why = corpus::compare_streams(s, *again, cmp))
    fail("relexed tokens differ", *why + "\nprinted: " + printed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  one_input(text);
  return 0;
}

// Lex + parse + print. Any text may be handed in; none may crash, and an item
// that parses must print back as its own tokens (spans included), and the
// printed text must parse again and print with the same spacing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lexer/lexer.h"
#include "syntax/parse.h"
#include "tests/support/corpus_tools.h"

using namespace wembic;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail, const TokenStream& input) {
  std::fprintf(stderr, "parser_fuzz: %s: %s\ninput item: %s\n", what, detail.c_str(),
               corpus::render(input).c_str());
  std::abort();
}

void check_item(const TokenStream& input, SpanTable& spans) {
  auto parsed = syntax::parse_fn_item(input, spans);
  if (!parsed) {
    if (parsed.error().span >= spans.size())
      fail("error span out of range", std::string(parsed.error().message), input);
    if (parsed.error().message.empty()) fail("empty error message", "", input);
    return;
  }
  if (auto why = corpus::check_tree(input, parsed->item)) fail("bad tree", *why, input);
  if (parsed->spacing.size() != input.size()) fail("bad tree", "spacing length", input);
  TokenStream printed;
  syntax::print_fn_item(input, *parsed, printed);
  if (auto why = corpus::check_structure(printed, spans.size())) fail("malformed print", *why, input);
  if (auto why = corpus::compare_streams(input, printed)) fail("print differs from input", *why, input);

  const std::string text = corpus::render(printed);
  if (!corpus::relex_comparable(text)) return;
  SpanTable spans2;
  auto relexed = lex(text, spans2);
  if (!relexed) fail("printed text does not lex", std::string(relexed.error().message), input);
  auto reparsed = syntax::parse_fn_item(*relexed, spans2);
  if (!reparsed)
    fail("printed text does not parse", std::string(reparsed.error().message) + "\nprinted: " + text, input);
  TokenStream printed2;
  syntax::print_fn_item(*relexed, *reparsed, printed2);
  corpus::CompareOptions opt;
  opt.spans = false;
  opt.spacing = true;
  if (auto why = corpus::compare_streams(printed, printed2, opt)) fail("reprint differs", *why, input);
}

void one_input(std::string_view text) {
  SpanTable spans;
  auto lexed = lex(text, spans);
  if (!lexed) return;
  check_item(*lexed, spans);
  // Whole inputs are rarely one item; the items inside them get parsed too.
  const corpus::FindResult found = corpus::find_fn_items(*lexed);
  std::size_t n = 0;
  for (const corpus::ItemSlice& s : found.items) {
    if (s.begin == 0 && s.end == lexed->size()) continue;
    if (++n > 16) break;
    check_item(corpus::slice(*lexed, s.begin, s.end), spans);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  one_input(text);
  return 0;
}

// Peak memory of one expansion through the C++ entry, measured from outside
// (bench/run runs this under /usr/bin/time -v):
//
//   peak FILE read     read the handler only (the baseline)
//   peak FILE lex      read and lex it
//   peak FILE expand   read, lex and expand it, keeping the output alive
//                      until the end, as the boundary does
#include <cstdio>
#include <string>

#include "bench/syn-compare/inputs.h"
#include "lexer/lexer.h"
#include "src/lib.h"

using namespace wembic;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: peak FILE read|lex|expand\n");
    return 2;
  }
  const std::string mode = argv[2];
  const std::string text = bench::read_file(argv[1]);
  if (mode == "read") {
    std::printf("{\"bytes\": %zu}\n", text.size());
    return 0;
  }
  SpanTable spans;
  auto input = lex(text, spans);
  if (!input) {
    std::fprintf(stderr, "peak: lex error: %s\n", input.error().message.c_str());
    return 1;
  }
  if (mode == "lex") {
    std::printf("{\"bytes\": %zu, \"tokens\": %zu}\n", text.size(), input->size());
    return 0;
  }
  const TokenStream output = invocation_handler(TokenStream(), *input, spans);
  std::printf("{\"bytes\": %zu, \"tokens\": %zu, \"output_tokens\": %zu}\n", text.size(), input->size(),
              output.size());
  return output.size() > input->size() ? 0 : 1;
}

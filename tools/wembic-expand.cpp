// wembic-expand: the macro on the command line.
//
//   wembic-expand FILE            FILE with every #[invocation_handler] item
//                                 replaced by its expansion, as Rust source
//   wembic-expand --tokens FILE   the same as tokens, one per line
//   wembic-expand --lex FILE      FILE's tokens as a proc macro receives them
//
// FILE may be - for standard input. Exit status: 0 on success, 1 on an
// expansion or lex error (a compiler-style diagnostic on stderr), 2 on a
// usage or I/O error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "host/lexer.h"
#include "tools/diagnostic.h"
#include "tools/expand_file.h"
#include "tools/token_lines.h"

namespace {

using namespace wembic;

constexpr const char* kHelp = R"(usage: wembic-expand [--tokens | --lex] FILE
       wembic-expand --help

Expands #[invocation_handler] the way the proc macro does inside rustc.

  FILE           a Rust source file, or - for standard input. Every item
                 annotated #[invocation_handler] or #[invocation_handler(...)]
                 (also written with a path, such as
                 #[wembic_sdk_macro::invocation_handler]) is replaced by its
                 expansion; the rest of the file is printed unchanged.
  --tokens       print the expanded file as tokens, one per line:
                   ident TEXT | punct C joint|alone | literal TEXT
                   open D | close D     (D is ( [ { ) ] } or none)
                 each followed by @LINE:COL of its span, or @call-site for
                 the tokens the macro writes.
  --lex          print FILE's tokens, as rustc hands them to a proc macro,
                 in the same form, without expanding anything.
  --help         show this text.

Exit status: 0 on success; 1 when an expansion gives a compile error or the
file does not lex (reported like rustc reports it, on standard error); 2 on
a usage or I/O error.
)";

bool read_input(const std::string& path, std::string& text, std::string& error) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "cannot read standard input";
      return false;
    }
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  text = std::move(buffer).str();
  return true;
}

int run_lex(std::string_view name, const std::string& text) {
  SpanTable spans;
  LexOptions options;
  options.source_file = true;
  Result<TokenStream> tokens = lex(text, spans, options);
  if (!tokens) {
    tools::print_diagnostic(std::cerr, name, text, spans[tokens.error().span], tokens.error().message);
    return 1;
  }
  const tools::LineIndex lines(text);
  std::string out;
  out.reserve(tokens->size() * 16);
  for (const Token& t : tokens->entries()) tools::append_token_line(out, t, spans, lines, text);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

enum class Mode { Source, Tokens, Lex };

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::Source;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--tokens") {
      mode = Mode::Tokens;
    } else if (arg == "--lex") {
      mode = Mode::Lex;
    } else if (path.empty() && (arg == "-" || arg.substr(0, 1) != "-")) {
      path = arg;
    } else {
      std::fprintf(stderr, "wembic-expand: unexpected argument `%s` (see --help)\n", argv[i]);
      return 2;
    }
  }
  if (path.empty()) {
    std::fputs("wembic-expand: no input file (see --help)\n", stderr);
    return 2;
  }
  std::string text, error;
  if (!read_input(path, text, error)) {
    std::fprintf(stderr, "wembic-expand: %s\n", error.c_str());
    return 2;
  }
  const std::string name = path == "-" ? "<stdin>" : path;
  int status = 0;
  if (mode == Mode::Lex) {
    status = run_lex(name, text);
  } else {
    const auto form = mode == Mode::Tokens ? tools::OutputForm::Tokens : tools::OutputForm::Source;
    status = tools::expand_file(name, text, form, std::cout, std::cerr);
  }
  std::cout.flush();
  return std::fflush(stdout) == 0 && std::cout ? status : 2;
}

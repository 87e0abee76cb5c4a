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
#include <iostream>
#include <string>
#include <string_view>

#include "lexer/lexer.h"
#include "tools/diagnostic.h"
#include "tools/expand_file.h"
#include "tools/source_reader.h"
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
file does not lex (reported like rustc reports it, on standard error; the
output, written as the file is read, stops before the part that holds the
error); 2 on a usage or I/O error.
)";

// Prints the file's tokens piece by piece as they are lexed.
int run_lex(std::string_view name, tools::SourceReader& reader) {
  tools::Piece piece;
  std::string out;
  while (!reader.done()) {
    auto lexed = reader.lex(tools::SourceReader::kPieceTokens, piece);
    if (!lexed) {
      tools::print_diagnostic(std::cerr, name, piece.text, piece.text_start, piece.spans[lexed.error().span],
                              lexed.error().message);
      return 1;
    }
    if (!*lexed) return 2;
    const tools::LineIndex lines(piece.text, piece.line_start, piece.end);
    out.clear();
    for (const Token& t : piece.tokens.entries())
      tools::append_token_line(out, t, piece.spans, lines, piece.text);
    std::fwrite(out.data(), 1, out.size(), stdout);
    reader.take();
  }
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
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "wembic-expand: cannot open %s\n", path.c_str());
    return 2;
  }
  const std::string name = path == "-" ? "<stdin>" : path;
  tools::SourceReader reader(in);
  int status = 0;
  if (mode == Mode::Lex) {
    status = run_lex(name, reader);
  } else {
    const auto form = mode == Mode::Tokens ? tools::OutputForm::Tokens : tools::OutputForm::Source;
    status = tools::expand_file(name, reader, form, std::cout, std::cerr);
  }
  if (reader.read_failed()) {
    std::fprintf(stderr, "wembic-expand: cannot read %s\n", path == "-" ? "standard input" : path.c_str());
    status = 2;
  }
  std::cout.flush();
  return std::fflush(stdout) == 0 && std::cout ? status : 2;
}

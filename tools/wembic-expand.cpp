// wembic-expand: the macro on the command line.
//
//   wembic-expand FILE            FILE with every #[invocation_handler] item
//                                 replaced by its expansion, as Rust source
//   wembic-expand --tokens FILE   the same as tokens, one per line
//   wembic-expand --lex FILE      FILE's tokens as a proc macro receives them
//
// FILE may be - for standard input. Exit status: 0 on success, 1 on an
// expansion or lex error (a compiler-style diagnostic on stderr) or when
// memory runs out, 2 on a usage or I/O error (one message each).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lexer/lexer.h"
#include "tools/diagnostic.h"
#include "tools/expand_file.h"
#include "tools/output.h"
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
error), or when memory runs out; 2 on a usage or I/O error (a file that
cannot be opened or read, output that cannot be written).
)";

// Prints the file's tokens piece by piece as they are lexed.
int run_lex(std::string_view name, tools::SourceReader& reader, tools::Output& out) {
  tools::Piece piece;
  while (!reader.done() && !out.failed()) {
    auto lexed = reader.lex(tools::SourceReader::kPieceTokens, piece);
    if (!lexed) {
      out.flush();
      tools::print_diagnostic(std::cerr, name, piece.text, piece.text_start, piece.spans[lexed.error().span],
                              lexed.error().message);
      return out.failed() ? 2 : 1;
    }
    if (!*lexed) break;
    const tools::LineIndex lines(piece.text, piece.start, piece.end);
    for (const Token& t : piece.tokens.entries())
      tools::append_token_line(out, t, piece.spans, lines, piece.text);
    tools::append_edge_line(out, piece, lines);
    out.write_from(tools::Output::kBlock);
    reader.take();
  }
  out.flush();
  return out.failed() || reader.read_failed() ? 2 : 0;
}

enum class Mode { Source, Tokens, Lex, Help };

struct Arguments {
  Mode mode = Mode::Source;
  std::string path;
};

// The arguments, or a usage message on stderr and nothing.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.mode = Mode::Help;
      return args;
    }
    if (arg == "--tokens") {
      args.mode = Mode::Tokens;
    } else if (arg == "--lex") {
      args.mode = Mode::Lex;
    } else if (args.path.empty() && (arg == "-" || arg.substr(0, 1) != "-")) {
      args.path = arg;
    } else {
      std::fprintf(stderr, "wembic-expand: unexpected argument `%s` (see --help)\n", argv[i]);
      return std::nullopt;
    }
  }
  if (args.path.empty()) {
    std::fputs("wembic-expand: no input file (see --help)\n", stderr);
    return std::nullopt;
  }
  return args;
}

// Reads, expands or lexes, and prints the input; the exit status.
int process(const Arguments& args, tools::Output& out) {
  const bool from_stdin = args.path == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(args.path.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "wembic-expand: cannot open %s: %s\n", args.path.c_str(), std::strerror(errno));
    return 2;
  }
  tools::SourceReader reader(in);
  const std::string name = from_stdin ? "<stdin>" : args.path;
  int status = 0;
  if (args.mode == Mode::Lex) {
    status = run_lex(name, reader, out);
  } else {
    const auto form = args.mode == Mode::Tokens ? tools::OutputForm::Tokens : tools::OutputForm::Source;
    status = tools::expand_file(name, reader, form, out, std::cerr);
  }
  if (reader.read_failed()) {
    std::fprintf(stderr, "wembic-expand: cannot read %s: %s\n",
                 from_stdin ? "standard input" : args.path.c_str(), std::strerror(reader.read_error()));
    status = 2;
  }
  if (!from_stdin) std::fclose(in);
  return status;
}

int run(const Arguments& args) {
  tools::Output out(stdout);
  int status = 0;
  if (args.mode == Mode::Help) {
    out.append(kHelp);
    out.flush();
  } else {
    status = process(args, out);
  }
  if (out.failed()) {
    std::fprintf(stderr, "wembic-expand: cannot write output: %s\n", std::strerror(out.error()));
    status = 2;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> args = parse_arguments(argc, argv);
  if (!args) return 2;
  // Every allocation of the run may fail on a large input; the core reports
  // nothing for that, so it is said here, once.
  try {
    return run(*args);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  std::fputs("wembic-expand: out of memory\n", stderr);
  return 1;
}

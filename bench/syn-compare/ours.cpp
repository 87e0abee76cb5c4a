// Our side of the comparison with syn, and the input maker for the other
// benchmarks. Built by bench/run against the release core library.
//
//   ours gen N FILE              a generated handler of about N body tokens;
//                                prints the exact count
//   ours extract ITEMS HANDLERS  real function items (and their bodies under a
//                                handler signature) that our parser accepts
//   ours time FILE ITERS         lex, parse, print and expand every item of
//                                FILE, ITERS times; prints one line of JSON
//                                with the median nanoseconds of each phase
//   ours expanded FILE OUT       the expansion of the one handler in FILE as
//                                plain source: the handler as written, then
//                                the generated items
//   ours bigfile CRATES N OUT    one source file of up to N real function
//                                bodies from the crates of the list CRATES
//                                (tests/corpus/crates.txt), each under a
//                                handler's signature in a `mod` of its own:
//                                the whole-file input of wembic-expand
//   ours baseline FILE           read FILE and run the minimal lexer of
//                                bench/baseline_lexer.h over it: the floor of
//                                the whole-file comparison
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/baseline_lexer.h"
#include "bench/syn-compare/inputs.h"
#include "lexer/lexer.h"
#include "src/lib.h"
#include "syntax/parse.h"
#include "tests/support/corpus_tools.h"

using namespace wembic;
using Clock = std::chrono::steady_clock;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: ours gen N FILE | extract ITEMS HANDLERS | time FILE ITERS | expanded FILE OUT | "
               "bigfile CRATES N OUT | baseline FILE\n");
  return 2;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

std::uint64_t median(std::vector<std::uint64_t> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::uint64_t ns_since(Clock::time_point t0) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
}

// Keeps the optimiser from dropping work whose result is unused.
volatile std::size_t g_sink;

int cmd_gen(std::size_t n, const std::string& path) {
  std::size_t actual = 0;
  const std::string text = bench::generate_handler(n, &actual);
  if (!write_file(path, text)) return 2;
  std::printf("%zu\n", actual);
  return 0;
}

bool parses(std::string_view text) {
  SpanTable spans;
  auto stream = lex(text, spans);
  if (!stream) return false;
  return bool(syntax::parse_fn_item(*stream, spans));
}

int cmd_extract(const std::string& items_path, const std::string& handlers_path) {
  const auto real = bench::extract_real_items(bench::real_code_dirs());
  std::vector<std::string> items, handlers;
  std::size_t rejected = 0;
  for (std::size_t i = 0; i < real.items.size(); ++i) {
    if (parses(real.items[i]) && parses(real.handlers[i])) {
      items.push_back(real.items[i]);
      handlers.push_back(real.handlers[i]);
    } else {
      ++rejected;
    }
  }
  if (!write_file(items_path, bench::join_items(items)) ||
      !write_file(handlers_path, bench::join_items(handlers)))
    return 2;
  std::printf("{\"files\": %zu, \"items\": %zu, \"rejected\": %zu}\n", real.files, items.size(), rejected);
  return 0;
}

int cmd_time(const std::string& path, int iters) {
  const std::string text = bench::read_file(path);
  const auto items = bench::split_items(text);
  std::size_t bytes = 0;
  for (auto item : items) bytes += item.size();

  std::vector<std::uint64_t> lex_ns, parse_ns, print_ns, expand_ns;
  std::size_t tokens = 0, failures = 0;
  const TokenStream no_attr;
  for (int it = 0; it < iters; ++it) {
    std::vector<SpanTable> spans(items.size());
    std::vector<TokenStream> streams(items.size());
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto s = lex(items[i], spans[i]);
      if (s) streams[i] = std::move(*s);
    }
    lex_ns.push_back(ns_since(t0));

    std::vector<Result<syntax::ParsedFn>> parsed;
    parsed.reserve(items.size());
    t0 = Clock::now();
    for (std::size_t i = 0; i < items.size(); ++i)
      parsed.push_back(syntax::parse_fn_item(streams[i], spans[i]));
    parse_ns.push_back(ns_since(t0));

    std::vector<TokenStream> printed(items.size());
    t0 = Clock::now();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (parsed[i]) syntax::print_fn_item(streams[i], *parsed[i], printed[i]);
    print_ns.push_back(ns_since(t0));

    t0 = Clock::now();
    std::size_t out_tokens = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
      out_tokens += invocation_handler(no_attr, streams[i], spans[i]).size();
    expand_ns.push_back(ns_since(t0));
    g_sink = out_tokens;

    if (it == 0) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        tokens += streams[i].size();
        if (!parsed[i]) ++failures;
      }
    }
  }
  std::printf(
      "{\"items\": %zu, \"bytes\": %zu, \"tokens\": %zu, \"parse_failures\": %zu, \"lex_ns\": %llu, "
      "\"parse_ns\": %llu, \"print_ns\": %llu, \"expand_ns\": %llu}\n",
      items.size(), bytes, tokens, failures, static_cast<unsigned long long>(median(lex_ns)),
      static_cast<unsigned long long>(median(parse_ns)), static_cast<unsigned long long>(median(print_ns)),
      static_cast<unsigned long long>(median(expand_ns)));
  return 0;
}

int cmd_expanded(const std::string& path, const std::string& out_path) {
  const std::string text = bench::read_file(path);
  SpanTable spans;
  auto stream = lex(text, spans);
  if (!stream) {
    std::fprintf(stderr, "ours: %s does not lex: %s\n", path.c_str(), stream.error().message.c_str());
    return 1;
  }
  const TokenStream out = invocation_handler(TokenStream(), *stream, spans);
  // The handler comes back first, token for token; what follows it is ours.
  const std::uint32_t handler_end = static_cast<std::uint32_t>(stream->size());
  if (out.size() <= handler_end) {
    std::fprintf(stderr, "ours: the expansion of %s holds no generated item\n", path.c_str());
    return 1;
  }
  std::string source = text;
  source += '\n';
  source += corpus::render(out, handler_end, static_cast<std::uint32_t>(out.size()));
  source += '\n';
  return write_file(out_path, source) ? 0 : 2;
}

int cmd_bigfile(const std::string& crates, std::size_t n, const std::string& out_path) {
  const auto real = bench::extract_real_items(bench::crate_dirs(crates));
  std::string out;
  std::size_t kept = 0, tokens = 0;
  for (std::size_t i = 0; i < real.handlers.size() && kept < n; ++i) {
    const std::string& handler = real.handlers[i];
    SpanTable spans;
    auto stream = lex(handler, spans);
    if (!stream || !syntax::parse_fn_item(*stream, spans)) continue;
    tokens += stream->size();
    out += "mod h" + std::to_string(kept++) + " {\n    use super::*;\n\n    #[invocation_handler]\n    ";
    out += handler;
    out += "\n}\n\n";
  }
  if (!write_file(out_path, out)) return 2;
  std::printf("{\"handlers\": %zu, \"bytes\": %zu, \"handler_tokens\": %zu}\n", kept, out.size(), tokens);
  return 0;
}

int cmd_baseline(const std::string& path) {
  // One read into a buffer of the file's size, the cheapest way in.
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return 2;
  std::string text(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  text.resize(std::fread(text.data(), 1, text.size(), in));
  std::fclose(in);
  const auto count = bench::baseline_lex(text);
  std::printf("{\"bytes\": %zu, \"tokens\": %zu, \"checksum\": %llu}\n", text.size(), count.tokens,
              static_cast<unsigned long long>(count.checksum));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "gen" && argc == 4) return cmd_gen(std::strtoull(argv[2], nullptr, 10), argv[3]);
  if (cmd == "extract" && argc == 4) return cmd_extract(argv[2], argv[3]);
  if (cmd == "time" && argc == 4) return cmd_time(argv[2], std::max(1, std::atoi(argv[3])));
  if (cmd == "expanded" && argc == 4) return cmd_expanded(argv[2], argv[3]);
  if (cmd == "baseline" && argc == 3) return cmd_baseline(argv[2]);
  if (cmd == "bigfile" && argc == 5)
    return cmd_bigfile(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  return usage();
}

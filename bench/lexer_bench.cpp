// Lexer throughput on real Rust, with bytes/s, tokens/s and the token count
// (to turn `perf stat -e instructions:u` of a run into instructions a token):
//
//   Lex/syn       every source file of Debian's syn crate, concatenated
//                 (about 1.4 MB), lexed as one text with spans
//   Lex/corpus    the same for every crate of tests/corpus/crates.txt
//                 (about 11 MB)
//   LexFixedSpan  syn with one fixed span for every token (as the
//                 templates are lexed)
//   LexPieces/... the same texts piece by piece, the way wembic-expand lexes
//                 a file: whole top-level trees of at least
//                 SourceReader::kPieceTokens entries, each piece with a span
//                 table of its own
//
// A corpus whose sources are not installed is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/syn-compare/inputs.h"
#include "lexer/lexer.h"
#include "tools/source_reader.h"

namespace {

// The .rs files under dirs, in path order, each followed by a line feed.
std::string concatenated(const std::vector<std::filesystem::path>& dirs) {
  std::vector<std::filesystem::path> files;
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".rs") files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) all += wembic::bench::read_file(f) + '\n';
  return all;
}

const std::string& corpus(int which) {
  static const std::string syn = concatenated({"/usr/share/cargo/registry/syn-1.0.107/src"});
  static const std::string crates =
      concatenated(wembic::bench::crate_dirs(std::string(WEMBIC_SOURCE_DIR) + "/tests/corpus/crates.txt"));
  return which == 0 ? syn : crates;
}

void report(benchmark::State& state, const std::string& text, std::size_t tokens) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["tokens/s"] = benchmark::Counter(
      static_cast<double>(tokens) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void lex_whole(benchmark::State& state, const std::string& text, bool spans_wanted) {
  if (text.empty()) return state.SkipWithError("corpus sources not installed");
  wembic::LexOptions options;
  options.use_fixed_span = !spans_wanted;
  std::size_t tokens = 0;
  for (auto _ : state) {
    wembic::SpanTable spans;
    auto r = wembic::lex(text, spans, options);
    if (!r) return state.SkipWithError(("lex error: " + std::string(r.error().message)).c_str());
    tokens = r->size();
    benchmark::DoNotOptimize(r->entries().data());
  }
  report(state, text, tokens);
}

void BM_Lex(benchmark::State& state) {
  lex_whole(state, corpus(static_cast<int>(state.range(0))), true);
}
void BM_LexFixedSpan(benchmark::State& state) {
  lex_whole(state, corpus(0), false);
}

void BM_LexPieces(benchmark::State& state) {
  const std::string& text = corpus(static_cast<int>(state.range(0)));
  if (text.empty()) return state.SkipWithError("corpus sources not installed");
  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = 0;
    for (std::size_t from = 0; from < text.size();) {
      wembic::SpanTable spans;
      wembic::PieceLexer lexer(from, wembic::tools::SourceReader::kPieceTokens, spans);
      if (lexer.lex(text, true) != wembic::PieceLexer::Status::Done)
        return state.SkipWithError(("lex error: " + std::string(lexer.error().message)).c_str());
      const wembic::TokenStream piece = lexer.take();
      tokens += piece.size();
      benchmark::DoNotOptimize(piece.entries().data());
      from = lexer.end();
    }
  }
  report(state, text, tokens);
}

BENCHMARK(BM_Lex)->ArgName("corpus")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexFixedSpan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexPieces)->ArgName("corpus")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

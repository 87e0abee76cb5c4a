// Lexer throughput on real Rust: every source file of the syn crate from
// Debian's cargo registry, concatenated (about 1.4 MB). Reports bytes/s and
// tokens/s. Skips when the sources are not installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/lexer.h"

namespace {

constexpr const char* kCorpus = "/usr/share/cargo/registry/syn-1.0.107/src";

const std::string& corpus() {
  static const std::string text = [] {
    std::string all;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::recursive_directory_iterator(kCorpus, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".rs") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      all += s.str();
      all += '\n';
    }
    return all;
  }();
  return text;
}

void run(benchmark::State& state, bool spans_wanted) {
  const std::string& text = corpus();
  if (text.empty()) {
    state.SkipWithError("syn sources not installed (librust-syn-dev)");
    return;
  }
  wembic::LexOptions options;
  options.use_fixed_span = !spans_wanted;
  std::size_t tokens = 0;
  for (auto _ : state) {
    wembic::SpanTable spans;
    auto r = wembic::lex(text, spans, options);
    if (!r) {
      state.SkipWithError(("lex error: " + r.error().message).c_str());
      return;
    }
    tokens = r->size();
    benchmark::DoNotOptimize(r->entries().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["tokens/s"] = benchmark::Counter(
      static_cast<double>(tokens) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LexSynWithSpans(benchmark::State& state) {
  run(state, true);
}
void BM_LexSynFixedSpan(benchmark::State& state) {
  run(state, false);
}

BENCHMARK(BM_LexSynWithSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexSynFixedSpan)->Unit(benchmark::kMillisecond);

}  // namespace

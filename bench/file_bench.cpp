// wembic-expand's work on whole files, in process: the file expansion
// (tools/expand_file.h, reading through a FILE* over the text in memory and
// writing to a stream that discards it) beside the floor of reading any Rust, a
// minimal byte-classifying lexer over the same text.
//
//   File/...      the big real-code file: every real function body of the
//                 corpus crates (tests/corpus/crates.txt, up to 8,000) under
//                 a handler's signature, each in a `mod` of its own
//   Shape/...     inputs of one shape at 10^4 to 10^6 tokens, to show that
//                 time per token stays flat: one long line (--tokens), many
//                 handlers at the top level, deep nesting, long literals
//                 (for these, n is the length of each of three literals)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include "bench/baseline_lexer.h"
#include "bench/syn-compare/inputs.h"
#include "tools/expand_file.h"
#include "tools/source_reader.h"

using namespace wembic;

namespace {

// A stream that counts what it is given and keeps none of it.
struct Counter {
  std::size_t bytes = 0;
  std::FILE* open() {
    cookie_io_functions_t io = {};
    io.write = [](void* self, const char*, std::size_t n) -> ssize_t {
      static_cast<Counter*>(self)->bytes += n;
      return static_cast<ssize_t>(n);
    };
    return fopencookie(this, "w", io);
  }
};

const std::string& big_file() {
  static const std::string text = [] {
    const auto real = bench::extract_real_items(
        bench::crate_dirs(std::string(WEMBIC_SOURCE_DIR) + "/tests/corpus/crates.txt"));
    std::string out;
    for (std::size_t i = 0; i < real.handlers.size() && i < 8000; ++i) {
      out += "mod h" + std::to_string(i) + " {\n    use super::*;\n\n    #[invocation_handler]\n    ";
      out += real.handlers[i];
      out += "\n}\n\n";
    }
    return out;
  }();
  return text;
}

// One input of each shape with about n tokens.
std::string shape(int kind, std::size_t n) {
  std::string out;
  switch (kind) {
    case 0:  // one line of n / 2 bracket pairs in a handler
      out = "#[invocation_handler] fn h() -> String { let _ = [";
      for (std::size_t i = 0; i < n / 3; ++i) out += "(),";
      out += "]; String::new() }\n";
      break;
    case 1:  // handlers at the top level, about 25 tokens each
      for (std::size_t i = 0; i < n / 25; ++i)
        out += "#[invocation_handler]\nfn h" + std::to_string(i) + "(input: String) -> String { input }\n";
      break;
    case 2:  // nesting 1,000 blocks deep, again and again
      out = "#[invocation_handler] fn h() -> String {\n";
      for (std::size_t done = 0; done < n; done += 2000) {
        for (int d = 0; d < 1000; ++d) out += "{";
        for (int d = 0; d < 1000; ++d) out += "}";
        out += "\n";
      }
      out += "String::new() }\n";
      break;
    default:  // three string literals of n bytes each (n counts bytes here)
      out = "#[invocation_handler] fn h() -> String {\n";
      for (int i = 0; i < 3; ++i) out += "    let _ = \"" + std::string(n, 'x') + "\";\n";
      out += "String::new() }\n";
      break;
  }
  return out;
}

// The expansion of text as wembic-expand makes it; returns bytes written.
std::size_t expand_text(const std::string& text, tools::OutputForm form) {
  std::FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  tools::SourceReader reader(in);
  Counter counter;
  std::FILE* sink = counter.open();
  tools::Output out(sink);
  std::ostream err(nullptr);
  const int status = tools::expand_file("bench", reader, form, out, err);
  std::fclose(sink);
  std::fclose(in);
  return status == 0 ? counter.bytes : 0;
}

void BM_FileExpand(benchmark::State& state) {
  const std::string& text = big_file();
  for (auto _ : state) benchmark::DoNotOptimize(expand_text(text, tools::OutputForm::Source));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_FileExpand)->Unit(benchmark::kMillisecond);

void BM_FileTokens(benchmark::State& state) {
  const std::string& text = big_file();
  for (auto _ : state) benchmark::DoNotOptimize(expand_text(text, tools::OutputForm::Tokens));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FileTokens)->Unit(benchmark::kMillisecond);

void BM_FileBaselineLexer(benchmark::State& state) {
  const std::string& text = big_file();
  for (auto _ : state) benchmark::DoNotOptimize(bench::baseline_lex(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FileBaselineLexer)->Unit(benchmark::kMillisecond);

void BM_Shape(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::size_t n = static_cast<std::size_t>(state.range(1));
  static std::map<std::pair<int, std::size_t>, std::string> cache;
  std::string& text = cache[{kind, n}];
  if (text.empty()) text = shape(kind, n);
  const auto form = kind == 0 ? tools::OutputForm::Tokens : tools::OutputForm::Source;
  std::size_t written = 0;
  for (auto _ : state) written = expand_text(text, form);
  if (written == 0) state.SkipWithError("the expansion failed");
  static const char* const kNames[] = {"long line", "many handlers", "deep nesting", "long literals"};
  state.SetLabel(kNames[kind]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["ns/token"] =
      benchmark::Counter(static_cast<double>(n) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Shape)
    ->ArgsProduct({{0, 1, 2, 3}, {10000, 100000, 1000000}})
    ->ArgNames({"shape", "tokens"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The whole expansion through the C++ entry: `invocation_handler` on streams
// from the lexer, on generated handlers of 10^3 to 10^6 body tokens and on
// the bodies of real functions under a handler's signature. Bytes and tokens
// are those of the handler item.
//
// Expand/N times the expansion of an already lexed handler (what the
// compiler boundary asks of the core); LexExpand/N adds lexing its text
// (what wembic-expand does).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/syn-compare/inputs.h"
#include "lexer/lexer.h"
#include "src/lib.h"

using namespace wembic;

namespace {

// One lexed handler with everything its tokens depend on kept together: spans is the table the
// stream was lexed into, and the expansion takes both, so a stream must stay paired with its own
// table.
struct Lexed {
  std::string text;
  SpanTable spans;
  TokenStream stream;
};

// The text is moved into the struct before lexing, so the lexer reads the copy that lives as long
// as the stream. A lex error is not reported here; it leaves the stream empty, which the generated
// benchmarks test for.
std::unique_ptr<Lexed> lex_owned(std::string text) {
  auto out = std::make_unique<Lexed>();
  out->text = std::move(text);
  auto s = lex(out->text, out->spans);
  if (s) out->stream = std::move(*s);
  return out;
}

// Builds each size once and keeps it until exit, since the library may call a benchmark function
// several times while it settles the iteration count. The reference stays good as the map grows
// because nothing is erased.
const Lexed& generated(std::size_t body_tokens) {
  static std::map<std::size_t, std::unique_ptr<Lexed>> cache;
  auto& slot = cache[body_tokens];
  if (!slot) slot = lex_owned(bench::generate_handler(body_tokens));
  return *slot;
}

const std::vector<std::unique_ptr<Lexed>>& real_handlers() {
  static const auto handlers = [] {
    std::vector<std::unique_ptr<Lexed>> out;
    // Only bodies that expand: a rejected one would time the error path.
    for (auto& h : bench::extract_real_items(bench::real_code_dirs()).handlers) {
      auto lexed = lex_owned(h);
      // An expansion counts as accepted only if it has more entries than its input; one of equal
      // or smaller size is dropped.
      if (invocation_handler(TokenStream(), lexed->stream, lexed->spans).size() > lexed->stream.size())
        out.push_back(std::move(lexed));
    }
    return out;
  }();
  return handlers;
}

// Takes the bytes and tokens of one iteration and must run after the timing loop, when
// iterations() is final. The rate flag multiplies by the iterations itself: 1,000 tokens over 500
// iterations in 2 s give 250,000 tokens/s.
void report(benchmark::State& state, std::size_t bytes, std::size_t tokens) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_Expand(benchmark::State& state) {
  const Lexed& in = generated(static_cast<std::size_t>(state.range(0)));
  if (in.stream.empty()) return state.SkipWithError("the generated handler does not lex");
  const TokenStream attr;
  for (auto _ : state) {
    TokenStream out = invocation_handler(attr, in.stream, in.spans);
    benchmark::DoNotOptimize(out.entries().data());
  }
  report(state, in.text.size(), in.stream.size());
}
// Runs four sizes: 1,000, 10,000, 100,000 and 1,000,000 body tokens.
BENCHMARK(BM_Expand)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

void BM_LexExpand(benchmark::State& state) {
  const Lexed& in = generated(static_cast<std::size_t>(state.range(0)));
  if (in.stream.empty()) return state.SkipWithError("the generated handler does not lex");
  const TokenStream attr;
  for (auto _ : state) {
    // A new table for each iteration, so spans do not pile up from one to the next.
    SpanTable spans;
    auto stream = lex(in.text, spans);
    // Dereferenced without a test because the same text already gave a non-empty stream above.
    TokenStream out = invocation_handler(attr, *stream, spans);
    benchmark::DoNotOptimize(out.entries().data());
  }
  report(state, in.text.size(), in.stream.size());
}
BENCHMARK(BM_LexExpand)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

void BM_ExpandReal(benchmark::State& state) {
  const auto& handlers = real_handlers();
  if (handlers.empty()) return state.SkipWithError("no real code found (Debian's crate sources)");
  std::size_t bytes = 0, tokens = 0;
  // One iteration is a pass over all the handlers, so the totals are sums over the whole set.
  for (const auto& h : handlers) bytes += h->text.size(), tokens += h->stream.size();
  const TokenStream attr;
  for (auto _ : state) {
    for (const auto& h : handlers) {
      TokenStream out = invocation_handler(attr, h->stream, h->spans);
      benchmark::DoNotOptimize(out.entries().data());
    }
  }
  report(state, bytes, tokens);
  state.counters["handlers"] = static_cast<double>(handlers.size());
}
BENCHMARK(BM_ExpandReal)->Unit(benchmark::kMillisecond);

void BM_LexExpandReal(benchmark::State& state) {
  const auto& handlers = real_handlers();
  if (handlers.empty()) return state.SkipWithError("no real code found (Debian's crate sources)");
  std::size_t bytes = 0, tokens = 0;
  for (const auto& h : handlers) bytes += h->text.size(), tokens += h->stream.size();
  const TokenStream attr;
  for (auto _ : state) {
    for (const auto& h : handlers) {
      // Each handler gets its own table, as in the prepared set, so both benchmarks expand against
      // tables of the same extent.
      SpanTable spans;
      auto stream = lex(h->text, spans);
      TokenStream out = invocation_handler(attr, *stream, spans);
      benchmark::DoNotOptimize(out.entries().data());
    }
  }
  report(state, bytes, tokens);
}
BENCHMARK(BM_LexExpandReal)->Unit(benchmark::kMillisecond);

}  // namespace

// The C++ half of the compiler boundary per token: input records -> token
// streams + span table -> output records, through the C entry, as the shim
// drives it. (rustc's half, flattening and rebuilding proc_macro tokens, is
// measured inside rustc.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/c_abi.h"
#include "tests/fixtures/boundary/cpp/fixture_entries.h"

namespace {

struct Records {
  std::vector<WembicToken> tokens;
  std::uint32_t attr_len = 0;
  std::uint32_t span_count = 1;
};

WembicToken record(std::uint8_t kind, const char* text, std::uint32_t len, std::uint8_t aux,
                   std::uint32_t span) {
  WembicToken t{};
  t.text = text;
  t.text_len = len;
  t.span = span;
  t.source = UINT32_MAX;
  t.kind = kind;
  t.aux = aux;
  return t;
}

// About n records of function-body-like code: statements such as
// `let value = call ( arg , 42 ) ;` in brace blocks of about a hundred
// tokens, one span per token as the shim makes them.
Records make_records(std::size_t n, bool fresh) {
  static const std::string kLet = "let", kValue = "value", kCall = "call", kArg = "arg", kLit = "42";
  static const std::string kFresh = "fresh";
  static const char kPunct[] = "=,;";
  Records r;
  r.tokens.reserve(n + 16);
  auto add = [&](std::uint8_t kind, const std::string* text, std::uint8_t aux) {
    r.tokens.push_back(record(kind, text ? text->data() : nullptr,
                              text ? static_cast<std::uint32_t>(text->size()) : 0, aux, r.span_count++));
  };
  auto punct = [&](int i) { r.tokens.push_back(record(WEMBIC_PUNCT, kPunct + i, 1, 0, r.span_count++)); };
  if (fresh) add(WEMBIC_IDENT, &kFresh, 0);
  r.attr_len = static_cast<std::uint32_t>(r.tokens.size());
  std::vector<std::size_t> open;
  while (r.tokens.size() - r.attr_len < n) {
    if ((r.tokens.size() - r.attr_len) % 100 == 0) {
      if (!open.empty()) {
        const std::size_t g = open.back();
        open.pop_back();
        r.tokens.push_back(record(WEMBIC_END, nullptr, 0, 1, r.tokens[g].span));
        r.tokens[g].offset = static_cast<std::uint32_t>(r.tokens.size() - 1 - g);
      }
      open.push_back(r.tokens.size());
      add(WEMBIC_GROUP, nullptr, 1);
    }
    add(WEMBIC_IDENT, &kLet, 0);
    add(WEMBIC_IDENT, &kValue, 0);
    punct(0);
    add(WEMBIC_IDENT, &kCall, 0);
    const std::size_t g = r.tokens.size();
    add(WEMBIC_GROUP, nullptr, 0);
    add(WEMBIC_IDENT, &kArg, 0);
    punct(1);
    add(WEMBIC_LITERAL, &kLit, 0);
    r.tokens.push_back(record(WEMBIC_END, nullptr, 0, 0, r.tokens[g].span));
    r.tokens[g].offset = static_cast<std::uint32_t>(r.tokens.size() - 1 - g);
    punct(2);
  }
  while (!open.empty()) {
    const std::size_t g = open.back();
    open.pop_back();
    r.tokens.push_back(record(WEMBIC_END, nullptr, 0, 1, r.tokens[g].span));
    r.tokens[g].offset = static_cast<std::uint32_t>(r.tokens.size() - 1 - g);
  }
  return r;
}

void run(benchmark::State& state, bool fresh) {
  const Records r = make_records(static_cast<std::size_t>(state.range(0)), fresh);
  std::vector<std::uint8_t> locations(r.span_count, 0);
  WembicInput input{r.tokens.data(), r.attr_len, static_cast<std::uint32_t>(r.tokens.size()) - r.attr_len,
                    locations.data(), r.span_count};
  const std::size_t tokens = r.tokens.size() - r.attr_len;
  for (auto _ : state) {
    WembicOutput output{};
    const int status = wembic_echo(&input, &output);
    if (status != WEMBIC_OK || output.len != tokens) state.SkipWithError("echo failed");
    benchmark::DoNotOptimize(output.tokens);
    wembic_output_free(&output);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tokens));
  state.counters["ns_per_token"] =
      benchmark::Counter(static_cast<double>(tokens) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Output tokens name their input tokens (the common case: the handler
// printed back).
void BM_BoundaryEcho(benchmark::State& state) {
  run(state, false);
}
// Every output token new, with its text and span handle.
void BM_BoundaryEchoFresh(benchmark::State& state) {
  run(state, true);
}

BENCHMARK(BM_BoundaryEcho)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundaryEchoFresh)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

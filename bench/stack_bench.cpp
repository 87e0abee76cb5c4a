// Stack used per nesting level by the parser, for each nesting form: the
// figures the depth guard's margin (syntax/parse.h) is chosen from. Each run
// parses n and 2n levels on a thread whose stack is painted beforehand and
// reports (deepest touched at 2n - at n) / n as bytes_per_level. Build it at
// -O0, -O2 and under ASan to see the spread; time is not the point here.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "lexer/lexer.h"
#include "syntax/parse.h"

using namespace wembic;

namespace {

constexpr std::size_t kStack = std::size_t{64} << 20;
constexpr unsigned char kPaint = 0xa5;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Bytes of stack fn touched, run on a fresh painted thread.
std::size_t stack_touched(const std::function<void()>& fn) {
  auto* stack = static_cast<unsigned char*>(std::aligned_alloc(4096, kStack));
  std::memset(stack, kPaint, kStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kStack);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  std::size_t low = 0;
  while (low < kStack && stack[low] == kPaint) ++low;
  std::free(stack);
  return kStack - low;
}

std::size_t parse_touched(const std::string& src) {
  SpanTable spans;
  auto tokens = lex(src, spans);
  if (!tokens) std::abort();
  std::string outcome;
  const std::size_t used = stack_touched([&] {
    auto r = syntax::parse_fn_item(*tokens, spans);
    outcome = r ? "ok" : r.error().message;
  });
  if (outcome != "ok") {
    std::fprintf(stderr, "stack_bench: %s\n", outcome.c_str());
    std::abort();
  }
  return used;
}

struct Form {
  const char* name;
  std::string (*source)(std::size_t n);
};

const Form kForms[] = {
    {"parens", [](std::size_t n) { return "fn f() { " + repeat("(", n) + "1" + repeat(")", n) + " }"; }},
    {"blocks", [](std::size_t n) { return "fn f() " + repeat("{", n) + repeat("}", n); }},
    {"brackets", [](std::size_t n) { return "fn f() { " + repeat("[", n) + repeat("]", n) + " }"; }},
    {"closures", [](std::size_t n) { return "fn f() { " + repeat("|x| ", n) + "1; }"; }},
    {"ref_types", [](std::size_t n) { return "fn f(x: " + repeat("&", n) + "u8) {}"; }},
    {"generics",
     [](std::size_t n) { return "fn f(x: " + repeat("Option<", n) + "u8" + repeat(">", n) + ") {}"; }},
    {"body_generics",
     [](std::size_t n) { return "fn f() { let x: " + repeat("Option<", n) + "u8" + repeat(">", n) + "; }"; }},
    {"patterns",
     [](std::size_t n) { return "fn f() { let " + repeat("(", n) + "x" + repeat(")", n) + " = 1; }"; }},
    {"assoc_constraints",
     [](std::size_t n) { return "fn f(x: impl " + repeat("Tr<T: ", n) + "Tr" + repeat(">", n) + ") {}"; }},
    {"if_in_block", [](std::size_t n) { return "fn f() { " + repeat("if x { ", n) + repeat("}", n) + " }"; }},
    {"modules", [](std::size_t n) { return "fn f() { " + repeat("mod m { ", n) + repeat("}", n) + " }"; }},
};

void BM_StackPerLevel(benchmark::State& state) {
  const Form& form = kForms[state.range(0)];
  const std::size_t n = 1000;
  std::size_t once = 0, twice = 0;
  for (auto _ : state) {
    once = parse_touched(form.source(n));
    twice = parse_touched(form.source(2 * n));
  }
  state.SetLabel(form.name);
  state.counters["bytes_per_level"] = static_cast<double>(twice - once) / static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_StackPerLevel)->DenseRange(0, sizeof kForms / sizeof kForms[0] - 1)->Iterations(1);

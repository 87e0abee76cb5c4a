// The depth guard where the stack is not what a thread's bounds say: the C
// entry on fibers (a malloc'd stack switched to with swapcontext, which the
// guard cannot read bounds for), and the expansion called with most of a
// thread's stack already used by the caller. POSIX only: the fibers are
// ucontext's and the threads pthreads; MinGW's build of the tests has neither.
#if defined(__unix__) || defined(__APPLE__)
#include <alloca.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <ucontext.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/c_abi.h"
#include "host/stack_bounds.h"
#include "src/lib.h"
#include "syntax/parse.h"
#include "tests/support/c_abi_records.h"
#include "tests/support/expansion_checks.h"
#include "tests/unit/token_text.h"

#if defined(__SANITIZE_ADDRESS__)
#define WEMBIC_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEMBIC_TEST_ASAN 1
#endif
#endif
#ifdef WEMBIC_TEST_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace wembic {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// --- fibers ------------------------------------------------------------

struct Fiber {
  ucontext_t caller;
  ucontext_t self;
  const std::function<void()>* body;
  void* caller_fake_stack = nullptr;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
};
Fiber* running_fiber = nullptr;

void fiber_main() {
  Fiber& f = *running_fiber;
#ifdef WEMBIC_TEST_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &f.caller_bottom, &f.caller_size);
#endif
  (*f.body)();
#ifdef WEMBIC_TEST_ASAN
  // Leaving for good: no fake stack of this fiber to keep.
  __sanitizer_start_switch_fiber(nullptr, f.caller_bottom, f.caller_size);
#endif
  swapcontext(&f.self, &f.caller);
}

// Runs fn on a fiber with a stack of `bytes` from malloc.
void on_fiber(std::size_t bytes, const std::function<void()>& fn) {
  void* stack = std::malloc(bytes);
  ASSERT_NE(stack, nullptr);
  Fiber f{};
  f.body = &fn;
  ASSERT_EQ(getcontext(&f.self), 0);
  f.self.uc_stack.ss_sp = stack;
  f.self.uc_stack.ss_size = bytes;
  f.self.uc_link = nullptr;
  makecontext(&f.self, fiber_main, 0);
  running_fiber = &f;
#ifdef WEMBIC_TEST_ASAN
  __sanitizer_start_switch_fiber(&f.caller_fake_stack, stack, bytes);
#endif
  ASSERT_EQ(swapcontext(&f.caller, &f.self), 0);
#ifdef WEMBIC_TEST_ASAN
  __sanitizer_finish_switch_fiber(f.caller_fake_stack, nullptr, nullptr);
#endif
  running_fiber = nullptr;
  std::free(stack);
}

// The C entry on `fn h() { body }` (or an item of its own), as the shim
// calls it, every span located: "expanded", or the compile error's message.
std::string through_c_entry(const std::string& item) {
  SpanTable spans;
  TokenStream tokens = test::lex_or_die(item, spans);
  std::vector<WembicToken> records;
  std::uint32_t span_count = 1;
  robustness::add_records(tokens, records, span_count);
  const std::vector<std::uint8_t> located(span_count, WEMBIC_LOCATED);
  const WembicInput input{records.data(), 0, static_cast<std::uint32_t>(records.size()), located.data(),
                          span_count};
  WembicOutput output{};
  const int status = wembic_invocation_handler(&input, &output);
  std::string outcome;
  if (status != WEMBIC_OK) {
    outcome = "status " + std::to_string(status) + ": " + (output.message ? output.message : "");
  } else if (output.len == 5 &&
             std::string(output.tokens[0].text, output.tokens[0].text_len) == "compile_error") {
    outcome = std::string(output.tokens[3].text, output.tokens[3].text_len);
  } else {
    outcome = "expanded";
  }
  wembic_output_free(&output);
  return outcome;
}

struct Case {
  const char* name;
  std::function<std::string(std::size_t)> item;  // the handler, nested n deep
};

std::string in_body(const std::string& body) {
  return "fn h() { " + body + " }";
}

// One form per grammar area, in the signature and in the body.
const std::vector<Case>& deep_cases() {
  static const std::vector<Case> cases = {
      {"parentheses", [](std::size_t n) { return in_body(repeat("(", n) + "x" + repeat(")", n) + ";"); }},
      {"blocks", [](std::size_t n) { return in_body(repeat("{", n) + repeat("}", n)); }},
      {"closures", [](std::size_t n) { return in_body(repeat("|x| ", n) + "x;"); }},
      {"match arms",
       [](std::size_t n) { return in_body(repeat("match x { _ => ", n) + "x" + repeat("}", n)); }},
      {"calls", [](std::size_t n) { return in_body(repeat("f(", n) + repeat(")", n) + ";"); }},
      {"body types",
       [](std::size_t n) { return in_body("let _: " + repeat("Option<", n) + "u8" + repeat(">", n) + ";"); }},
      {"body patterns",
       [](std::size_t n) { return in_body("let " + repeat("(", n) + "x" + repeat(")", n) + " = 1;"); }},
      {"modules", [](std::size_t n) { return in_body(repeat("mod m { ", n) + repeat("}", n)); }},
      {"param patterns",
       [](std::size_t n) { return "fn h(" + repeat("(", n) + "a" + repeat(")", n) + ": u8) {}"; }},
      {"param types",
       [](std::size_t n) { return "fn h(a: " + repeat("Vec<", n) + "u8" + repeat(">", n) + ") {}"; }},
      {"return types", [](std::size_t n) { return "fn h() -> " + repeat("&", n) + "u8 {}"; }},
      {"where bounds",
       [](std::size_t n) {
         return "fn h() where T: " + repeat("Tr<T: ", n) + "Tr" + repeat(">", n) + " {}";
       }},
  };
  return cases;
}

constexpr std::size_t kDeep = 100000;

// The fibers' bounds are not the thread's: only the byte budget from the C
// entry stands between the parse and the end of the fiber's stack.
TEST(StackRoom, DeepOnFibersStopsCleanly) {
  for (const std::size_t fiber : {std::size_t{256} << 10, std::size_t{1} << 20}) {
    for (const Case& c : deep_cases()) {
      std::string deep, moderate;
      bool bounds_unknown = false;
      on_fiber(fiber, [&] {
        bounds_unknown = !current_stack_bounds().contains(stack_position());
        deep = through_c_entry(c.item(kDeep));
        moderate = through_c_entry(c.item(10));
      });
      ASSERT_TRUE(bounds_unknown) << "the fiber's frame lies within the thread's bounds";
      EXPECT_EQ(deep, syntax::kNestingTooDeep) << c.name << " on a fiber of " << (fiber >> 10) << " KiB";
      // Rules may reject the handler (a nested where clause), never the depth.
      EXPECT_FALSE(syntax::is_depth_stop(moderate)) << c.name << " on a fiber of " << (fiber >> 10) << " KiB";
    }
  }
}

// --- a caller that has used most of the stack -----------------------------

constexpr std::size_t kThreadStack = std::size_t{1} << 20;

// Runs fn on a thread of its own with about `left` bytes of its stack left
// below the frame fn is called from.
void with_stack_left(std::size_t left, const std::function<void()>& fn) {
  struct Job {
    std::size_t left;
    const std::function<void()>* fn;
  } job{left, &fn};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kThreadStack), 0);
  auto body = [](void* arg) -> void* {
    const Job& j = *static_cast<const Job*>(arg);
    const StackBounds bounds = current_stack_bounds();
    const std::uintptr_t here = stack_position();
    volatile char* used = static_cast<char*>(alloca(here - bounds.low - j.left));
    used[0] = 0;
    // Through a pointer, so that fn's frame is below the alloca.
    void (*volatile call)(const std::function<void()>*) = [](const std::function<void()>* f) { (*f)(); };
    call(j.fn);
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// "expanded", or the compile error's message, for an expansion on the
// calling thread.
std::string expand(const std::string& item) {
  SpanTable spans;
  const TokenStream attr;
  const TokenStream tokens = test::lex_or_die(item, spans);
  const TokenStream out = invocation_handler(attr, tokens, spans);
  return robustness::is_compile_error(out) ? std::string(out[3].text) : "expanded";
}

// With less than the margin left, what fits still expands and a refusal
// says that the caller left too little; with the margin left, deep nesting
// is what it always was.
TEST(StackRoom, CallerLeavingLittleStackIsToldSo) {
  const std::string trivial = "fn h(data: String) -> String { data }";
  const std::string nesting = in_body(repeat("(", kDeep) + "x" + repeat(")", kDeep) + ";");
  struct Row {
    std::size_t left;
    std::string trivial;
    std::string nesting;
  };
  const Row rows[] = {
      {std::size_t{400} << 10, "expanded", std::string(syntax::kNestingTooDeep)},
      {std::size_t{96} << 10, "expanded", std::string(syntax::kNoStackLeft)},
      {std::size_t{20} << 10, std::string(syntax::kNoStackLeft), std::string(syntax::kNoStackLeft)},
  };
  for (const Row& row : rows) {
    std::string got_trivial, got_nesting;
    with_stack_left(row.left, [&] {
      got_trivial = expand(trivial);
      got_nesting = expand(nesting);
    });
    EXPECT_EQ(got_trivial, row.trivial) << (row.left >> 10) << " KiB left";
    EXPECT_EQ(got_nesting, row.nesting) << (row.left >> 10) << " KiB left";
  }
}

// --- a stop is final -------------------------------------------------------

// `fn h(a: Vec<G>) {}` or `fn h() { let _: Option<G>; }`, where each G is a
// `$t:ty` fragment (an invisible group) holding the next level, n deep: a
// generic argument the parser has to try as a type before an expression.
std::string parse_fragments(bool in_signature, std::size_t n) {
  const char* wrapper = in_signature ? "Vec" : "Option";
  SpanTable spans;
  TokenStream s;
  s.push_ident("fn", kCallSite);
  s.push_ident("h", kCallSite);
  const std::size_t params = s.open_group(Delimiter::Parenthesis, kCallSite);
  std::size_t body = 0;
  if (in_signature) {
    s.push_ident("a", kCallSite);
    s.push_punct(':', Spacing::Alone, kCallSite);
  } else {
    s.close_group(params);
    body = s.open_group(Delimiter::Brace, kCallSite);
    s.push_ident("let", kCallSite);
    s.push_ident("_", kCallSite);
    s.push_punct(':', Spacing::Alone, kCallSite);
  }
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_ident(wrapper, kCallSite);
    s.push_punct('<', Spacing::Alone, kCallSite);
    open.push_back(s.open_group(Delimiter::None, kCallSite));
  }
  s.push_ident("u8", kCallSite);
  for (; !open.empty(); open.pop_back()) {
    s.close_group(open.back());
    s.push_punct('>', Spacing::Alone, kCallSite);
  }
  if (in_signature) {
    s.close_group(params);
    s.close_group(s.open_group(Delimiter::Brace, kCallSite));
  } else {
    s.push_punct(';', Spacing::Alone, kCallSite);
    s.close_group(body);
  }
  auto r = syntax::parse_fn_item(s, spans);
  return r ? "ok" : std::string(r.error().message);
}

// Wherever the guard refuses, inside a reading the parser tries first or
// not, past the fixed limit or at the stack's margin, the parse gives the
// guard's error and no other reading's.
TEST(DepthStop, IsFinalInsideATriedReading) {
  for (const bool in_signature : {true, false}) {
    const char* where = in_signature ? "signature" : "body";
    EXPECT_EQ(parse_fragments(in_signature, 50), "ok") << where;
    EXPECT_EQ(parse_fragments(in_signature, kDeep), syntax::kNestingTooDeep) << where;
    // Somewhere in this range the stack runs out within the type reading
    // of a fragment, while reading it as an expression would go on.
    bool stopped = false;
    for (std::size_t n = 20; n < 4000; n = n * 5 / 4) {
      std::string small;
      with_stack_left(std::size_t{512} << 10, [&] { small = parse_fragments(in_signature, n); });
      stopped |= small != "ok";
      if (small != "ok") {
        EXPECT_EQ(small, syntax::kNestingTooDeep) << where << " at " << n << " on a small stack";
      }
    }
    EXPECT_TRUE(stopped) << where << ": the small stack held every depth";
  }
}

}  // namespace
}  // namespace wembic

#endif  // defined(__unix__) || defined(__APPLE__)

// Nesting and length. Real nesting stops with a clean "nesting too deep" at
// the token where it stopped, at the fixed depth limit or when the stack
// left runs low, whatever stack the parse runs on: the test's own thread
// (as rustc calls the macro on its own) and a 1 MiB one (wembic-expand under
// `ulimit -s 1024`). Chains (binary operators, postfix calls, `else if`,
// prefix operators) are loops and parse at any length on any stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "syntax/parse.h"
#include "tests/unit/token_text.h"

namespace wembic::syntax {
namespace {

constexpr std::size_t kSmallStack = std::size_t{1} << 20;
constexpr std::size_t kLargeStack = std::size_t{64} << 20;

// Runs fn on a thread with a stack of `bytes`.
void on_stack(std::size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// "ok", or the message and whether it blames a real token.
std::string describe(const TokenStream& in, const Result<ParsedFn>& r) {
  if (!r) return std::string(r.error().message) + (r.error().span == kCallSite ? " @call-site" : " @token");
  TokenStream out;
  print_fn_item(in, *r, out);
  return out.size() == in.size() ? "ok" : "printed size differs";
}

// `fn f() { body }`, lexed once and parsed on as many threads as asked.
struct Handler {
  std::string source;  // the tokens' texts are views into it
  SpanTable spans;
  TokenStream tokens;
  explicit Handler(const std::string& body)
      : source("fn f() { " + body + " }"), tokens(test::lex_or_die(source, spans)) {}

  std::string outcome() const { return describe(tokens, parse_fn_item(tokens, spans)); }
  std::string outcome_on(std::size_t stack) const {
    std::string result;
    on_stack(stack, [&] { result = outcome(); });
    return result;
  }
};

constexpr std::size_t kDeep = 100000;
const std::string kTooDeep = "nesting too deep @token";

struct Case {
  const char* name;
  std::string body;
};

// One case per recursion cycle of the grammar.
std::vector<Case> nesting_cases(std::size_t n) {
  return {
      {"parentheses", repeat("(", n) + "x" + repeat(")", n)},
      {"tuples", repeat("(", n) + "x" + repeat(",)", n)},
      {"blocks", repeat("{", n) + repeat("}", n)},
      {"unsafe blocks", repeat("unsafe { ", n) + repeat("}", n)},
      {"labelled blocks", repeat("'a: { ", n) + repeat("}", n)},
      {"closures", repeat("|x| ", n) + "x"},
      {"returns", repeat("return ", n) + "x"},
      {"prefix ranges", repeat(".. ", n) + "x"},
      {"arrays", repeat("[", n) + repeat("]", n)},
      {"calls", repeat("f(", n) + repeat(")", n)},
      {"indexes", repeat("x[", n) + "0" + repeat("]", n)},
      {"struct literals", repeat("S { a: ", n) + "x" + repeat(" }", n)},
      {"if in block", repeat("if x { ", n) + repeat("}", n)},
      {"match arms", repeat("match x { _ => ", n) + "x" + repeat("}", n)},
      {"types", "let _: " + repeat("Vec<", n) + "u8" + repeat(">", n) + ";"},
      {"generic types", "let _: " + repeat("Option<", n) + "u8" + repeat(">", n) + ";"},
      {"reference types", "let _: " + repeat("&", n) + "u8;"},
      {"pointer types", "let _: " + repeat("*const ", n) + "u8;"},
      {"tuple types", "let _: " + repeat("(", n) + "u8" + repeat(",)", n) + ";"},
      {"array types", "let _: " + repeat("[", n) + "u8" + repeat("; 1]", n) + ";"},
      {"fn pointer types", "let _: " + repeat("fn(", n) + repeat(")", n) + ";"},
      {"qualified paths", "let _: " + repeat("<", n) + "T" + repeat(" as Tr>::A", n) + ";"},
      {"qualified trait paths", "let _: " + repeat("<T as ", n) + "Tr" + repeat(">::A", n) + ";"},
      {"associated constraints", "let _: impl " + repeat("Tr<T: ", n) + "Tr" + repeat(">", n) + ";"},
      {"associated bindings", "let _: " + repeat("dyn Tr<A = ", n) + "u8" + repeat(">", n) + ";"},
      {"binder bounds", "let _: impl " + repeat("for<T: ", n) + "Tr" + repeat("> Tr", n) + ";"},
      {"paren bounds", "let _: impl " + repeat("(", n) + "Tr" + repeat(")", n) + ";"},
      {"where bounds", "fn g() where T: " + repeat("Tr<T: ", n) + "Tr" + repeat(">", n) + " {}"},
      {"generic arguments in expressions", repeat("f::<", n) + "u8" + repeat(">", n) + "()"},
      {"const generic blocks", repeat("f::<{ ", n) + "1" + repeat(" }>()", n)},
      {"patterns", "let " + repeat("(", n) + "x" + repeat(")", n) + " = 1;"},
      {"tuple struct patterns", "let " + repeat("S(", n) + "x" + repeat(")", n) + " = 1;"},
      {"reference patterns", "let " + repeat("&", n) + "x = 1;"},
      {"binding patterns", "let " + repeat("x @ ", n) + "x = 1;"},
      {"modules", repeat("mod m { ", n) + repeat("}", n)},
      {"functions", repeat("fn g() { ", n) + repeat("}", n)},
      {"use trees", "use " + repeat("a::{", n) + "b" + repeat("}", n) + ";"},
      {"unsafe attributes", "#[" + repeat("unsafe(", n) + "a" + repeat(")", n) + "] x"},
      {"attribute values", repeat("#[a = ", n) + "1" + repeat("] x", n)},
  };
}

// Far past the fixed limit, on the test's thread and on a small stack.
TEST(SyntaxDepth, DeepNestingFailsCleanly) {
  for (const Case& c : nesting_cases(kDeep)) {
    const Handler h(c.body);
    EXPECT_EQ(h.outcome(), kTooDeep) << c.name;
    EXPECT_EQ(h.outcome_on(kSmallStack), kTooDeep) << c.name << " on a small stack";
  }
}

// Within the fixed limit, the stack decides: what parses on a large stack
// stops cleanly on a small one. (Forms that cost at least 300 bytes a level
// in any build, so that this depth overflows 1 MiB.)
TEST(SyntaxDepth, DeepTheStackLeftBoundsTheDepth) {
  for (const Case& c : nesting_cases(6000)) {
    const std::string name = c.name;
    if (name != "parentheses" && name != "blocks" && name != "calls" && name != "closures" &&
        name != "generic types" && name != "associated constraints" && name != "match arms")
      continue;
    const Handler h(c.body);
    EXPECT_EQ(h.outcome_on(kLargeStack), "ok") << c.name;
    EXPECT_EQ(h.outcome_on(kSmallStack), kTooDeep) << c.name << " on a small stack";
  }
}

TEST(SyntaxDepth, NestingRealCodeReachesParses) {
  for (const Case& c : nesting_cases(50)) EXPECT_EQ(Handler(c.body).outcome_on(kSmallStack), "ok") << c.name;
}

// Invisible groups nest too: fragments passed down through many macro_rules
// levels. Each builds `fn f(...) { ... }` with kDeep groups around a leaf.
TEST(SyntaxDepth, DeepInvisibleGroupsFailCleanly) {
  enum class Where { Item, Param, Body };
  struct Leaf {
    const char* name;
    Where where;
    std::function<void(TokenStream&)> inner;  // what the innermost group holds
  };
  auto ident = [](const char* t) { return [t](TokenStream& s) { s.push_ident(t, kCallSite); }; };
  const Leaf leaves[] = {
      {"type", Where::Param, ident("u8")},
      {"expr", Where::Body, ident("x")},
      {"block", Where::Body,
       [](TokenStream& s) { s.close_group(s.open_group(Delimiter::Brace, kCallSite)); }},
      {"stmt", Where::Body,
       [](TokenStream& s) {
         s.push_punct('#', Spacing::Alone, kCallSite);
         const std::size_t attr = s.open_group(Delimiter::Bracket, kCallSite);
         s.push_ident("a", kCallSite);
         s.close_group(attr);
         s.push_ident("x", kCallSite);
       }},
      {"item", Where::Item, nullptr},
  };
  for (const Leaf& leaf : leaves) {
    SpanTable spans;
    TokenStream s;
    std::vector<std::size_t> open;
    auto nest = [&](const std::function<void(TokenStream&)>& inner) {
      for (std::size_t i = 0; i < kDeep; ++i) open.push_back(s.open_group(Delimiter::None, kCallSite));
      inner(s);
      for (; !open.empty(); open.pop_back()) s.close_group(open.back());
    };
    auto item = [&](TokenStream& s) {
      s.push_ident("fn", kCallSite);
      s.push_ident("f", kCallSite);
      const std::size_t params = s.open_group(Delimiter::Parenthesis, kCallSite);
      if (leaf.where == Where::Param) {
        s.push_ident("x", kCallSite);
        s.push_punct(':', Spacing::Alone, kCallSite);
        nest(leaf.inner);
      }
      s.close_group(params);
      const std::size_t body = s.open_group(Delimiter::Brace, kCallSite);
      if (leaf.where == Where::Body) nest(leaf.inner);
      s.close_group(body);
    };
    if (leaf.where == Where::Item) {
      nest(item);
    } else {
      item(s);
    }
    std::string here, small;
    auto run = [&] {
      auto r = parse_fn_item(s, spans);
      return r ? std::string("ok") : std::string(r.error().message);
    };
    here = run();
    on_stack(kSmallStack, [&] { small = run(); });
    EXPECT_EQ(here, "nesting too deep") << leaf.name;
    EXPECT_EQ(small, "nesting too deep") << leaf.name << " on a small stack";
  }
}

TEST(SyntaxDepth, ChainsAreLoops) {
  const Case chains[] = {
      {"binary operators", "x" + repeat(" + x", 1000000) + ";"},
      {"assignments", "x" + repeat(" = x", kDeep) + ";"},
      {"lazy booleans", "x" + repeat(" && x || x", kDeep) + ";"},
      {"methods and tries", "x" + repeat(".f()", kDeep) + repeat("?", kDeep) + ";"},
      {"index chain", "x" + repeat("[0]", kDeep) + ";"},
      {"fields", "x" + repeat(".0", kDeep) + ";"},
      {"else if", "if x {}" + repeat(" else if x {}", kDeep) + " else {}"},
      {"prefix operators", repeat("- ! * & ", kDeep) + "x;"},
      {"reference operators", repeat("&", kDeep) + "x;"},
      {"casts", "x" + repeat(" as u8", kDeep) + ";"},
      {"path segments", "let _: a" + repeat("::a", kDeep) + ";"},
      {"statements", repeat("x; ", kDeep)},
      {"match arms", "match x {" + repeat(" _ => {}", kDeep) + " }"},
      {"alternatives", "match x { " + repeat("x | ", kDeep) + "x => {} }"},
      {"bounds", "let _: impl Tr" + repeat(" + Tr", kDeep) + ";"},
  };
  for (const Case& c : chains) {
    const Handler h(c.body);
    EXPECT_EQ(h.outcome(), "ok") << c.name;
    EXPECT_EQ(h.outcome_on(kSmallStack), "ok") << c.name << " on a small stack";
  }
}

}  // namespace
}  // namespace wembic::syntax

// Nesting and length. Real nesting stops at the depth limit with a clean
// error at the token where it stopped; chains (binary operators, postfix
// calls, `else if`, prefix operators) are loops and parse at any length.
// The deep cases run on a thread with the stack the compiler boundary gives
// the expansion (256 MiB), as in production.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "syntax/parse.h"
#include "tests/unit/token_text.h"

namespace wembic::syntax {
namespace {

constexpr std::size_t kExpansionStack = 256u << 20;

// Runs fn on a thread with the expansion's stack.
void on_big_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kExpansionStack), 0);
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
std::string outcome(const std::string& body) {
  std::string result;
  on_big_stack([&] {
    const std::string src = "fn f() { " + body + " }";
    SpanTable spans;
    TokenStream in = test::lex_or_die(src, spans);
    auto r = parse_fn_item(in, spans);
    if (r) {
      TokenStream out;
      print_fn_item(in, *r, out);
      result = out.size() == in.size() ? "ok" : "printed size differs";
    } else {
      result = r.error().message + (r.error().span == kCallSite ? " @call-site" : " @token");
    }
  });
  return result;
}

constexpr std::size_t kDeep = 100000;

TEST(SyntaxDepth, DeepNestingFailsCleanly) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"parentheses", repeat("(", kDeep) + "x" + repeat(")", kDeep)},
      {"blocks", repeat("{", kDeep) + repeat("}", kDeep)},
      {"closures", repeat("|x| ", kDeep) + "x"},
      {"arrays", repeat("[", kDeep) + repeat("]", kDeep)},
      {"calls", repeat("f(", kDeep) + repeat(")", kDeep)},
      {"if in block", repeat("if x { ", kDeep) + repeat("}", kDeep)},
      {"match arms", repeat("match x { _ => ", kDeep) + "x" + repeat("}", kDeep)},
      {"types", "let _: " + repeat("Vec<", kDeep) + "u8" + repeat(">", kDeep) + ";"},
      {"reference types", "let _: " + repeat("&", kDeep) + "u8;"},
      {"tuple types", "let _: " + repeat("(", kDeep) + "u8" + repeat(",)", kDeep) + ";"},
      {"patterns", "let " + repeat("(", kDeep) + "x" + repeat(")", kDeep) + " = 1;"},
      {"reference patterns", "let " + repeat("&", kDeep) + "x = 1;"},
      {"modules", repeat("mod m { ", kDeep) + repeat("}", kDeep)},
      {"use trees", "use " + repeat("a::{", kDeep) + "b" + repeat("}", kDeep) + ";"},
      {"paren bounds", "let _: impl " + repeat("(", kDeep) + "Tr" + repeat(")", kDeep) + ";"},
      {"unsafe attributes", "#[" + repeat("unsafe(", kDeep) + "a" + repeat(")", kDeep) + "] x"},
      {"generic arguments in expressions", repeat("f::<", kDeep) + "u8" + repeat(">", kDeep) + "()"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.body), "nesting too deep @token") << c.name;
}

// Invisible groups nest too: `$t:ty`, `$e:expr` and `$s:stmt` fragments
// passed down through many macro_rules levels.
TEST(SyntaxDepth, DeepInvisibleGroupsFailCleanly) {
  for (const char* leaf : {"type", "expr", "stmt"}) {
    std::string result;
    on_big_stack([&] {
      SpanTable spans;
      TokenStream s;
      s.push_ident("fn", kCallSite);
      s.push_ident("f", kCallSite);
      const std::size_t params = s.open_group(Delimiter::Parenthesis, kCallSite);
      const bool in_type = std::string(leaf) == "type";
      if (in_type) {
        s.push_ident("x", kCallSite);
        s.push_punct(':', Spacing::Alone, kCallSite);
      }
      std::vector<std::size_t> open;
      auto nest = [&] {
        for (std::size_t i = 0; i < kDeep; ++i) {
          open.push_back(s.open_group(Delimiter::None, kCallSite));
          if (std::string(leaf) == "stmt") {
            s.push_punct('#', Spacing::Alone, kCallSite);
            const std::size_t attr = s.open_group(Delimiter::Bracket, kCallSite);
            s.push_ident("a", kCallSite);
            s.close_group(attr);
          }
        }
        s.push_ident("u8", kCallSite);
        while (!open.empty()) {
          s.close_group(open.back());
          open.pop_back();
        }
      };
      if (in_type) nest();
      s.close_group(params);
      const std::size_t body = s.open_group(Delimiter::Brace, kCallSite);
      if (!in_type) nest();
      s.close_group(body);
      auto r = parse_fn_item(s, spans);
      result = r ? "ok" : r.error().message;
    });
    EXPECT_EQ(result, "nesting too deep") << leaf;
  }
}

TEST(SyntaxDepth, NestingBelowTheLimitParses) {
  const std::size_t n = 5000;
  EXPECT_EQ(outcome(repeat("(", n) + "x" + repeat(")", n)), "ok");
  EXPECT_EQ(outcome(repeat("{", n) + repeat("}", n)), "ok");
  EXPECT_EQ(outcome(repeat("|x| ", n) + "x"), "ok");
  EXPECT_EQ(outcome("let _: " + repeat("Vec<", n) + "u8" + repeat(">", n) + ";"), "ok");
  EXPECT_EQ(outcome("let " + repeat("[", n) + "x" + repeat("]", n) + " = 1;"), "ok");
}

TEST(SyntaxDepth, ChainsAreLoops) {
  EXPECT_EQ(outcome("x" + repeat(" + x", 1000000) + ";"), "ok");
  EXPECT_EQ(outcome("x" + repeat(" = x", kDeep) + ";"), "ok");
  EXPECT_EQ(outcome("x" + repeat(" && x || x", kDeep) + ";"), "ok");
  EXPECT_EQ(outcome("x" + repeat(".f()", kDeep) + repeat("?", kDeep) + ";"), "ok");
  EXPECT_EQ(outcome("x" + repeat("[0]", kDeep) + ";"), "ok");
  EXPECT_EQ(outcome("x" + repeat(".0", kDeep) + ";"), "ok");
  EXPECT_EQ(outcome("if x {}" + repeat(" else if x {}", kDeep) + " else {}"), "ok");
  EXPECT_EQ(outcome(repeat("- ! * & ", kDeep) + "x;"), "ok");
  EXPECT_EQ(outcome("x" + repeat(" as u8", kDeep) + ";"), "ok");
  EXPECT_EQ(outcome("let _: a" + repeat("::a", kDeep) + ";"), "ok");
  EXPECT_EQ(outcome(repeat("x; ", kDeep)), "ok");
  EXPECT_EQ(outcome("match x {" + repeat(" _ => {}", kDeep) + " }"), "ok");
}

}  // namespace
}  // namespace wembic::syntax

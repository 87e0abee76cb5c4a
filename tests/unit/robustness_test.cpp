// No input may crash the compiler: deep nesting of every form, very long
// chains and bodies, and mutated handlers, each expanded on the test's own
// thread as the boundary expands on rustc's, must give the handler back with its entry point or one
// clean compile error, and pass every check the boundary relies on
// (tests/support/expansion_checks.h).
//
// Tests that build inputs of 10^5 levels or 10^6 tokens carry Deep or Million
// in their names, so that the valgrind run can leave them out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "src/lib.h"
#include "syntax/parse.h"
#include "tests/support/expansion_checks.h"

namespace wembic {
namespace {

using robustness::check_expansion;
using robustness::is_compile_error;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct Outcome {
  bool lexed = false;
  bool expanded = false;  // the handler and its entry point
  std::string message;    // the compile error's, when not expanded
  std::string at;         // line:column of the error, "call-site" for none
  std::string broken;     // a failed check, empty when all hold
  std::size_t input_tokens = 0;
};

// Lexes attr and item into one span table, numbered as the boundary numbers
// its records, and expands them on the calling thread.
Outcome expand_here(const std::string& attr_text, const std::string& item_text, bool reparse = true) {
  Outcome o;
  SpanTable spans;
  auto attr = lex(attr_text, spans);
  const SpanId first_item_span = static_cast<SpanId>(spans.size());
  auto item = lex(item_text, spans);
  if (!attr || !item) return o;
  o.lexed = true;
  o.input_tokens = attr->size() + item->size();
  robustness::number_sources(*attr, *item);
  const TokenStream out = invocation_handler(*attr, *item, spans);
  o.broken = check_expansion(*attr, *item, spans, out, reparse);
  o.expanded = !is_compile_error(out);
  if (!o.expanded) {
    o.message = std::string(out[3].text);
    const SpanId span = out[0].span;
    const LineColumn s = line_column(span < first_item_span ? attr_text : item_text, spans[span].byte_begin);
    o.at = span == kCallSite ? "call-site" : std::to_string(s.line) + ":" + std::to_string(s.column);
  }
  return o;
}

std::string handler(const std::string& body) {
  return "fn h(a: String) -> String { " + body + " a }";
}

// What a form must give at a depth past the parser's limit.
enum class Expect { Expanded, Error, Either };

struct Form {
  const char* name;
  Expect past_limit;
  // (attr, item) for n levels or terms.
  std::function<std::pair<std::string, std::string>(std::size_t)> make;
  // What it gives at a depth real code reaches (a type the handler rules
  // reject, for some).
  Expect moderate = Expect::Expanded;
};

// gtest would print the parameter's bytes, padding included.
void PrintTo(const Form& form, std::ostream* os) {
  *os << form.name;
}

std::pair<std::string, std::string> body(const std::string& b) {
  return {"", handler(b)};
}

const std::vector<Form>& nesting_forms() {
  static const std::vector<Form> forms = {
      {"parens", Expect::Error,
       [](std::size_t n) { return body(repeat("(", n) + "1" + repeat(")", n) + ";"); }},
      {"blocks", Expect::Error, [](std::size_t n) { return body(repeat("{", n) + repeat("}", n)); }},
      {"arrays", Expect::Error,
       [](std::size_t n) { return body(repeat("[", n) + "1" + repeat("]", n) + ";"); }},
      {"tuples", Expect::Error,
       [](std::size_t n) { return body(repeat("(", n) + "1" + repeat(",)", n) + ";"); }},
      {"closures", Expect::Either, [](std::size_t n) { return body(repeat("|x| ", n) + "x;"); }},
      {"move_closures", Expect::Either, [](std::size_t n) { return body(repeat("move || ", n) + "x;"); }},
      {"not", Expect::Either, [](std::size_t n) { return body(repeat("!", n) + "x;"); }},
      {"neg", Expect::Either, [](std::size_t n) { return body(repeat("- ", n) + "x;"); }},
      {"refs", Expect::Either, [](std::size_t n) { return body(repeat("&", n) + "x;"); }},
      {"derefs", Expect::Either, [](std::size_t n) { return body(repeat("*", n) + "x;"); }},
      {"assign", Expect::Either, [](std::size_t n) { return body("x" + repeat(" = x", n) + ";"); }},
      {"ifs", Expect::Error, [](std::size_t n) { return body(repeat("if a { ", n) + repeat("} ", n)); }},
      {"loops", Expect::Error, [](std::size_t n) { return body(repeat("loop { ", n) + repeat("} ", n)); }},
      {"index", Expect::Error,
       [](std::size_t n) { return body(repeat("x[", n) + "0" + repeat("]", n) + ";"); }},
      {"calls", Expect::Error, [](std::size_t n) { return body(repeat("f(", n) + repeat(")", n) + ";"); }},
      {"body_types", Expect::Error,
       [](std::size_t n) { return body("let v: " + repeat("Vec<", n) + "u8" + repeat(">", n) + " = x;"); }},
      {"body_ref_types", Expect::Error,
       [](std::size_t n) { return body("let v: " + repeat("&", n) + "u8 = x;"); }},
      {"body_patterns", Expect::Error,
       [](std::size_t n) { return body("let " + repeat("(", n) + "x" + repeat(")", n) + " = y;"); }},
      {"body_slice_patterns", Expect::Error,
       [](std::size_t n) { return body("let " + repeat("[", n) + "x" + repeat("]", n) + " = y;"); }},
      {"param_patterns", Expect::Error,
       [](std::size_t n) {
         return std::pair<std::string, std::string>{
             "", "fn h(" + repeat("(", n) + "a" + repeat(")", n) + ": String) -> String { a }"};
       }},
      {"param_generic_args", Expect::Error,
       [](std::size_t n) {
         return std::pair<std::string, std::string>{
             "", "fn h(a: " + repeat("Vec<", n) + "u8" + repeat(">", n) + ") -> String { a }"};
       },
       Expect::Error},
      {"return_tuple_types", Expect::Error,
       [](std::size_t n) {
         return std::pair<std::string, std::string>{
             "", "fn h() -> " + repeat("(", n) + "u8" + repeat(",)", n) + " { a }"};
       },
       Expect::Error},
      // Token trees that nothing parses: macro arguments, outer attribute
      // arguments, the attribute's own arguments (rejected at the group).
      {"macro_args", Expect::Expanded,
       [](std::size_t n) { return body("m!" + repeat("(", n) + repeat(")", n) + ";"); }},
      {"outer_attr_args", Expect::Expanded,
       [](std::size_t n) {
         return std::pair<std::string, std::string>{
             "", "#[doc" + repeat("(", n) + repeat(")", n) + "] " + handler("")};
       }},
      {"attr_args", Expect::Error,
       [](std::size_t n) {
         return std::pair<std::string, std::string>{repeat("(", n) + repeat(")", n), handler("")};
       },
       Expect::Error},
  };
  return forms;
}

// Chains are loops in the parser: any length expands.
const std::vector<Form>& chain_forms() {
  static const std::vector<Form> forms = {
      {"binary", Expect::Expanded, [](std::size_t n) { return body("1" + repeat(" + 1", n - 1) + ";"); }},
      {"mixed_binary", Expect::Expanded,
       [](std::size_t n) { return body("1" + repeat(" * 2 + 3 - 4 / 5 == 6 || 7 && 8", n / 8) + ";"); }},
      {"casts", Expect::Expanded, [](std::size_t n) { return body("x" + repeat(" as u8", n) + ";"); }},
      {"methods", Expect::Expanded, [](std::size_t n) { return body("x" + repeat(".f()", n) + ";"); }},
      {"fields", Expect::Expanded, [](std::size_t n) { return body("x" + repeat(".0.y", n) + ";"); }},
      {"tries", Expect::Expanded, [](std::size_t n) { return body("x" + repeat("?", n) + ";"); }},
      {"else_if", Expect::Expanded,
       [](std::size_t n) { return body("if a {}" + repeat(" else if a {}", n) + " else {}"); }},
      {"statements", Expect::Expanded, [](std::size_t n) { return body(repeat("let x = 1;", n / 5)); }},
      {"items_in_body", Expect::Expanded, [](std::size_t n) { return body(repeat("fn g() {}", n / 5)); }},
  };
  return forms;
}

void expect_outcome(const Form& form, std::size_t n, Expect expect, bool reparse = true) {
  auto [attr, item] = form.make(n);
  const Outcome o = expand_here(attr, item, reparse);
  ASSERT_TRUE(o.lexed) << form.name;
  EXPECT_EQ(o.broken, "") << form.name << " at " << n;
  if (expect == Expect::Expanded) {
    EXPECT_TRUE(o.expanded) << form.name << " at " << n << ": " << o.message << " @" << o.at;
  }
  if (expect == Expect::Error) {
    EXPECT_FALSE(o.expanded) << form.name << " at " << n;
  }
  // The parser stops at a token it can name.
  if (!o.expanded && expect != form.moderate) {
    EXPECT_NE(o.at, "call-site") << form.name << ": " << o.message;
  }
  std::printf("  %-22s n=%-8zu %s\n", form.name, n,
              o.expanded ? "expanded" : ("error \"" + o.message + "\" @" + o.at).c_str());
}

std::string param_name(const ::testing::TestParamInfo<Form>& info) {
  return info.param.name;
}

class Nesting : public ::testing::TestWithParam<Form> {};

// Depths real code reaches expand, whatever the form.
TEST_P(Nesting, ModerateDepthExpands) {
  expect_outcome(GetParam(), 200, GetParam().moderate);
}

// Far past the depth limit: one clean error (or, for forms the parser does
// not recurse on, the expansion), never a crash.
TEST_P(Nesting, DeepHundredThousandLevels) {
  expect_outcome(GetParam(), 100000, GetParam().past_limit);
}

INSTANTIATE_TEST_SUITE_P(Forms, Nesting, ::testing::ValuesIn(nesting_forms()), param_name);

class Chains : public ::testing::TestWithParam<Form> {};

TEST_P(Chains, ShortChainExpands) {
  expect_outcome(GetParam(), 100, Expect::Expanded);
}

TEST_P(Chains, DeepHundredThousandTerms) {
  expect_outcome(GetParam(), 100000, Expect::Expanded);
}

INSTANTIATE_TEST_SUITE_P(Forms, Chains, ::testing::ValuesIn(chain_forms()), param_name);

// 10^6 terms and 10^6 tokens, without the reparse check that doubles the cost.
TEST(Chains, MillionTermBinaryChain) {
  expect_outcome(chain_forms()[0], 1000000, Expect::Expanded, false);
}

// Token trees nothing parses (macro and attribute arguments) pass the depth
// limit, so the lexer, the printer and the checks must not recurse on them.
TEST(Nesting, MillionLevelsOfTokenTrees) {
  for (const Form& f : nesting_forms()) {
    if (std::string(f.name) == "macro_args") expect_outcome(f, 1000000, Expect::Expanded, false);
  }
}

TEST(Chains, MillionTokenBody) {
  const Form& statements = chain_forms()[7];
  auto [attr, item] = statements.make(1000000);
  const Outcome o = expand_here(attr, item, false);
  EXPECT_GE(o.input_tokens, 1000000u);
  EXPECT_TRUE(o.expanded) << o.message;
  EXPECT_EQ(o.broken, "");
}

TEST(LongInput, DeepManyParametersAndLongLiterals) {
  // 10^5 parameters: the parameter-count rule, at the first parameter.
  std::string params;
  for (int i = 0; i < 100000; ++i) params += "a" + std::to_string(i) + ": String, ";
  Outcome o = expand_here("", "fn h(" + params + ") -> String { a }");
  EXPECT_EQ(o.message, "The invocation handler shouldn't have more than one argument");
  EXPECT_EQ(o.at, "1:6");
  EXPECT_EQ(o.broken, "");
  // A 10^6-byte string literal and a 10^5-character identifier pass through.
  o = expand_here("",
                  handler("let s = \"" + repeat("x", 1000000) + "\"; let " + repeat("y", 100000) + " = 1;"));
  EXPECT_TRUE(o.expanded) << o.message;
  EXPECT_EQ(o.broken, "");
  // A long attribute argument list: the first token left over.
  o = expand_here("init_fn = i" + repeat(", init_fn = i", 100000), handler(""));
  EXPECT_EQ(o.message, "unexpected token");
  EXPECT_EQ(o.broken, "");
}

// `\` LF CR CR LF in a string: the lexer reads the CR LF as LF once, as
// rustc does, leaving a CR LF that the check's own relexing must not take
// for a change (it once ended every long expand_fuzz run).
TEST(Checks, LiteralHoldingCrLfAfterReadingReparses) {
  const Outcome o = expand_here("", handler("let s = \"a\\\n\r\r\nb\";"));
  EXPECT_TRUE(o.expanded) << o.message;
  EXPECT_EQ(o.broken, "");
}

// Deterministic mutations of valid handlers, as the fuzz target makes them
// at random: every token dropped, doubled, swapped with its neighbour, and
// each of a few tokens inserted before it. Each mutant expands or gives one
// clean error, and passes every check.
TEST(Mutations, EveryMutantExpandsOrFailsCleanly) {
  const char* const handlers[][2] = {
      {"", "pub fn greeting(name: String) -> String { format!(\"Hello, {}\", name) }"},
      {"init_fn = setup",
       "fn h(a: Vec<u8>) -> Vec<u8> { let b: Vec<u8> = a.iter().map(|x| x + 1).collect(); b }"},
      {"",
       "#[inline] async fn h() -> std::string::String { if a < -1 { x } else if let Some(y) = z { y } else { "
       "w } }"},
      {"",
       "fn h(mut a: ::alloc::vec::Vec::<u8>,) -> Vec<u8> { match a[..] { [x, ..] if x > 0 => a, _ => vec![] "
       "} }"},
  };
  const char* const inserts[] = {"(",      ")",  "{",     "}",      "<",      ">>",    "&&",
                                 "-",      "!",  "...",   ",",      ";",      "::",    "=",
                                 "'a",     "fn", "const", "unsafe", "extern", "where", "self",
                                 "String", "->", "#",     "[x]",    "(y)",    "1",     "\"s\""};
  std::size_t mutants = 0, expanded = 0;
  for (const auto& h : handlers) {
    // Mutate the source text token by token, cut at the lexer's byte ranges
    // so that groups can break open too; a joint operator (`::`, `->`) stays
    // one piece.
    SpanTable spans;
    const std::string attr = h[0];
    const std::string item = h[1];
    auto lexed = lex(item, spans);
    ASSERT_TRUE(lexed);
    std::vector<std::string> pieces;
    bool glue = false;
    for (std::size_t i = 0; i < lexed->size(); ++i) {
      const Token& t = (*lexed)[i];
      const SpanInfo& s = spans[t.span];
      std::string piece;
      if (t.is_group()) {
        piece = item.substr(s.byte_begin, 1);
      } else if (t.is_end()) {
        piece = item.substr(spans[(*lexed)[i - t.offset].span].byte_end - 1, 1);
      } else {
        piece = item.substr(s.byte_begin, s.byte_end - s.byte_begin);
      }
      if (glue) {
        pieces.back() += piece;
      } else {
        pieces.push_back(piece);
      }
      glue = t.is_punct() && t.spacing == Spacing::Joint;
    }
    auto join = [](const std::vector<std::string>& p) {
      std::string s;
      for (const auto& x : p) s += x + " ";
      return s;
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      auto p = pieces;
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
      cases.emplace_back(attr, join(p));
      p = pieces;
      p.insert(p.begin() + static_cast<std::ptrdiff_t>(i), pieces[i]);
      cases.emplace_back(attr, join(p));
      if (i + 1 < pieces.size()) {
        p = pieces;
        std::swap(p[i], p[i + 1]);
        cases.emplace_back(attr, join(p));
      }
      for (const char* ins : inserts) {
        p = pieces;
        p.insert(p.begin() + static_cast<std::ptrdiff_t>(i), ins);
        cases.emplace_back(attr, join(p));
      }
    }
    for (const char* ins : inserts) cases.emplace_back(std::string(ins) + " " + attr, item);
    for (const auto& [a, i] : cases) {
      const Outcome o = expand_here(a, i);
      if (!o.lexed) continue;  // an unbalanced group: the compiler never calls the macro
      ++mutants;
      expanded += o.expanded;
      EXPECT_EQ(o.broken, "") << "attr `" << a << "` item `" << i << "`";
    }
  }
  std::printf("  %zu mutants, %zu expanded, %zu one compile error\n", mutants, expanded, mutants - expanded);
  EXPECT_GT(mutants, 1000u);
}

// Not a test: how lexing and expansion time grow from 10^4 to 10^5 levels or
// terms per form, and on to 10^6 for the chains (a ratio near 10 is linear;
// nesting forms past the depth limit stop early, so theirs is lower). Run
// with
//   wembic_unit_tests --gtest_also_run_disabled_tests --gtest_filter='*ScalingReport*'
// from a release build.
TEST(Robustness, DISABLED_DeepScalingReport) {
  auto seconds = [](const Form& f, std::size_t n) {
    auto [attr, item] = f.make(n);
    double best = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
      const auto t0 = std::chrono::steady_clock::now();
      const Outcome o = expand_here(attr, item, false);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      EXPECT_EQ(o.broken, "") << f.name;
    }
    return best;
  };
  std::printf("%-22s %10s %10s %10s %7s %7s\n", "form", "10^4 ms", "10^5 ms", "10^6 ms", "5/4", "6/5");
  for (const auto* forms : {&nesting_forms(), &chain_forms()}) {
    for (const Form& f : *forms) {
      const double a = seconds(f, 10000), b = seconds(f, 100000);
      if (forms == &chain_forms()) {
        const double c = seconds(f, 1000000);
        std::printf("%-22s %10.2f %10.2f %10.2f %7.1f %7.1f\n", f.name, a * 1e3, b * 1e3, c * 1e3, b / a,
                    c / b);
      } else {
        std::printf("%-22s %10.2f %10.2f %10s %7.1f\n", f.name, a * 1e3, b * 1e3, "", b / a);
      }
    }
  }
}

}  // namespace
}  // namespace wembic

// The quasi-quote builder and the compile-error form, token by token.
#include "host/builder.h"

#include <gtest/gtest.h>

#include "host/compile_error.h"
#include "host/failure.h"
#include "tests/unit/token_text.h"

namespace wembic {
namespace {

// Each test builds a token stream, through the quoting builder or from an expansion error, and
// compares the flat result entry by entry with a short table. A group is an opening entry, its
// contents and a closing entry in the same array, so the tables list both ends. One span is
// expected on all the entries of a table, while the splice test checks the spliced entry by
// itself.
struct Expected {
  TokenKind kind;
  const char* text;
  Spacing spacing = Spacing::Alone;
};

// The sizes are compared first because the loop indexes s by position in expected.
void expect_tokens(const TokenStream& s, std::initializer_list<Expected> expected, SpanId span) {
  ASSERT_EQ(s.size(), expected.size()) << test::source_form(s);
  std::size_t i = 0;
  for (const Expected& e : expected) {
    EXPECT_EQ(s[i].kind, e.kind) << i;
    // Delimiter entries are matched by kind alone, so the text given for them in the tables is not
    // compared.
    if (e.kind != TokenKind::Group && e.kind != TokenKind::End) {
      EXPECT_EQ(s[i].text, e.text) << i;
    }
    if (e.kind == TokenKind::Punct) {
      EXPECT_EQ(s[i].spacing, e.spacing) << i;
    }
    EXPECT_EQ(s[i].span, span) << i;
    // Tokens made from a template name no input token as their source.
    EXPECT_EQ(s[i].source, kNoSource) << i;
    ++i;
  }
}

constexpr auto I = TokenKind::Ident;
constexpr auto P = TokenKind::Punct;
constexpr auto G = TokenKind::Group;
constexpr auto E = TokenKind::End;
constexpr auto J = Spacing::Joint;

TEST(Builder, PathsArrowsAndRangesAreSpacedPerSequence) {
  const SpanId span = 7;
  expect_tokens(Builder(span).quote("std :: ptr :: NonNull").finish(),
                {{I, "std"}, {P, ":", J}, {P, ":"}, {I, "ptr"}, {P, ":", J}, {P, ":"}, {I, "NonNull"}}, span);
  // The space ends a sequence: `>` is Alone although `*`, another punctuation character, comes
  // next.
  expect_tokens(Builder(span).quote("-> * mut u8").finish(),
                {{P, "-", J}, {P, ">"}, {P, "*"}, {I, "mut"}, {I, "u8"}}, span);
  const TokenStream range = Builder(span).quote("[ .. ]").finish();
  expect_tokens(range, {{G, ""}, {P, ".", J}, {P, "."}, {E, ""}}, span);
  EXPECT_EQ(range[0].delimiter, Delimiter::Bracket);
  // The offset leads from the group to its end entry: group at 0, dots at 1 and 2, end at 3.
  EXPECT_EQ(range[0].offset, 3u);
}

TEST(Builder, QuotedMessagesAreOneLiteral) {
  const TokenStream s =
      Builder(kCallSite).quote(". expect ( \"Putting result vector to memory has failed\" )").finish();
  expect_tokens(s,
                {{P, "."},
                 {I, "expect"},
                 {G, ""},
                 {TokenKind::Literal, "\"Putting result vector to memory has failed\""},
                 {E, ""}},
                kCallSite);
  // The text still has its quotes here, unlike the compile-error message below, which is stored
  // bare with string_value set.
  EXPECT_FALSE(s[3].string_value);
  // A literal whose value differs from its text would need the lexer's rules.
  EXPECT_THROW(Builder(kCallSite).quote("\"a\\nb\""), Failure);
  // Here the C++ escape puts a real tab between the quotes, whereas the case above holds a
  // backslash and an n.
  EXPECT_THROW(Builder(kCallSite).quote("\"tab\there\""), Failure);
}

TEST(Builder, SplicesKeepTheirOwnSpans) {
  TokenStream name;
  name.push_ident("greeting", 42, 3);
  const TokenStream s = Builder(kCallSite).quote("let result = $name ( ) ;", {{"name", &name}}).finish();
  // The seven entries are let, result, =, the spliced name at index 3, the group, its end and the
  // semicolon.
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[3].span, 42u);
  EXPECT_EQ(s[3].source, 3u);
  EXPECT_EQ(test::source_form(s), "let result = greeting () ;");
}

TEST(Builder, RejectsSequencesOutsideTheTable) {
  EXPECT_THROW(Builder(kCallSite).punct("=>"), Failure);
  EXPECT_THROW(Builder(kCallSite).quote("( ]"), Failure);
  EXPECT_THROW(Builder(kCallSite).quote("$missing"), Failure);
  try {
    Builder(kCallSite).punct("=>");
    // ADD_FAILURE records the failure without throwing, so the handler below sees only what punct
    // threw.
    ADD_FAILURE() << "no Failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "malformed template: not a template punctuation `=>`");
  }
}

TEST(CompileError, IsThreeTreesWithTheErrorsSpan) {
  for (SpanId span : {SpanId{5}, kCallSite}) {
    const TokenStream s = to_compile_error({span, "The invocation handler shouldn't be unsage"});
    // Three trees make five entries, since the group adds its literal and its end.
    expect_tokens(s,
                  {{I, "compile_error"},
                   {P, "!"},
                   {G, ""},
                   {TokenKind::Literal, "The invocation handler shouldn't be unsage"},
                   {E, ""}},
                  span);
    EXPECT_EQ(s[2].delimiter, Delimiter::Brace);
    EXPECT_TRUE(s[3].string_value);
  }
}

}  // namespace
}  // namespace wembic

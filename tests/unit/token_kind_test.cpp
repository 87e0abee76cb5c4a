// Token kinds are set when an entry is appended: the same for the lexer's
// tokens and for tokens built one by one as the compiler's arrive.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/token.h"
#include "lexer/lexer.h"

namespace wembic {
namespace {

// The record kind the list gives each grammar kind.
TokenKind record_of(Tok k) {
  switch (k) {
#define WEMBIC_TOKEN(Kind, Class, Record) \
  case Tok::Kind:                         \
    return TokenKind::Record;
#include "host/token_kind.def"
  }
  return TokenKind::End;
}

std::vector<Tok> kinds(const TokenStream& s) {
  std::vector<Tok> out;
  for (const Token& t : s.entries()) out.push_back(t.tok);
  return out;
}

TEST(TokenKind, LexedTokens) {
  SpanTable spans;
  auto s = lex("r#fn async self Self _ 'a 'static '_ 'r#fn 1.5 (x) [] {} ; ::", spans);
  ASSERT_TRUE(s);
  const std::vector<Tok> want = {
      Tok::Ident,        Tok::Async,        Tok::SelfValue,    Tok::SelfType,     Tok::Underscore,
      Tok::Lifetime,     Tok::LifetimeName, Tok::Lifetime,     Tok::LifetimeName, Tok::Lifetime,
      Tok::LifetimeName, Tok::Lifetime,     Tok::LifetimeName, Tok::Literal,      Tok::OpenParen,
      Tok::Ident,        Tok::Close,        Tok::OpenBracket,  Tok::Close,        Tok::OpenBrace,
      Tok::Close,        Tok::Semi,         Tok::Colon,        Tok::Colon,
  };
  EXPECT_EQ(kinds(*s), want);
  for (const Token& t : s->entries()) EXPECT_EQ(record_of(t.tok), t.kind) << static_cast<int>(t.tok);
}

// Every word of the list is found by both lookups, in a text and at its
// very end, and every punctuation character has its kind.
TEST(TokenKind, EveryListedSpelling) {
  const std::pair<std::string, Tok> words[] = {
#define WEMBIC_WORD(Kind, spelling, Class) {spelling, Tok::Kind},
#include "host/token_kind.def"
  };
  for (const auto& [text, kind] : words) {
    const std::string padded = text + "_x0123456789abcdef";
    EXPECT_EQ(word_kind(text), kind) << text;
    EXPECT_EQ(word_kind_in_text(padded.data(), text.size(), padded.data() + padded.size()), kind) << text;
    EXPECT_EQ(word_kind_in_text(text.data(), text.size(), text.data() + text.size()), kind) << text;
  }
  const std::pair<char, Tok> puncts[] = {
#define WEMBIC_PUNCT(Kind, spelling) {spelling[0], Tok::Kind},
#include "host/token_kind.def"
  };
  for (const auto& [c, kind] : puncts) EXPECT_EQ(punct_kind(c), kind) << c;
  EXPECT_EQ(punct_kind('a'), Tok::OtherPunct);
}

// The class predicates are right whichever way the list orders the kinds:
// a set of classes whose kinds are not consecutive (here in both words of
// bits) takes the bit test.
namespace sets {
using token_kind_detail::kinds_of;
constexpr TokClass kReserved[] = {TokClass::Strict, TokClass::Reserved};
constexpr TokClass kScattered[] = {TokClass::Identifier, TokClass::LifetimeName, TokClass::Close};
constexpr token_kind_detail::KindSet kReservedSet = kinds_of(kReserved);
constexpr token_kind_detail::KindSet kScatteredSet = kinds_of(kScattered);
static_assert(kReservedSet.consecutive && !kScatteredSet.consecutive);
}  // namespace sets

TEST(TokenKind, ClassSets) {
  for (int i = 0; i < kTokCount; ++i) {
    const Tok k = static_cast<Tok>(i);
    const TokClass c = class_of(k);
    EXPECT_EQ(token_kind_detail::in<sets::kReservedSet>(k), c == TokClass::Strict || c == TokClass::Reserved)
        << i;
    EXPECT_EQ(token_kind_detail::in<sets::kScatteredSet>(k),
              c == TokClass::Identifier || c == TokClass::LifetimeName || c == TokClass::Close)
        << i;
  }
}

// The keyword lookup is a hash on the length and three letters: words that
// agree in those (`true`/`type`, `where`/`while`), the shortest and the
// longest words, and names that are one letter, one case or one length off
// a keyword.
TEST(TokenKind, Words) {
  const std::pair<std::string_view, Tok> cases[] = {
      {"true", Tok::True},
      {"type", Tok::Type},
      {"where", Tok::Where},
      {"while", Tok::While},
      {"_", Tok::Underscore},
      {"macro_rules", Tok::MacroRules},
      {"self", Tok::SelfValue},
      {"Self", Tok::SelfType},
      {"override", Tok::Override},
      {"macro", Tok::Macro},
      {"a", Tok::Ident},
      {"__", Tok::Ident},
      {"tru", Tok::Ident},
      {"truee", Tok::Ident},
      {"tyre", Tok::Ident},
      {"whele", Tok::Ident},
      {"True", Tok::Ident},
      {"SELF", Tok::Ident},
      {"macro_rule", Tok::Ident},
      {"macro_rulesx", Tok::Ident},
      {"r#fn", Tok::Ident},
      {"fn_", Tok::Ident},
      {"", Tok::Ident},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(word_kind(text), want) << text;
    if (text.empty()) continue;  // an identifier never is
    // In a text, followed by letters that must not count, and at the text's
    // very end (where it may not read ahead).
    const std::string padded = std::string(text) + "ab_cdefghijklmnopq";
    EXPECT_EQ(word_kind_in_text(padded.data(), text.size(), padded.data() + padded.size()), want) << text;
    EXPECT_EQ(word_kind_in_text(text.data(), text.size(), text.data() + text.size()), want) << text;
  }
  // Each case with a letter more or less, in a text.
  for (const auto& [text, want] : cases) {
    if (text.empty()) continue;
    const std::string longer = std::string(text) + "x" + std::string(16, ' ');
    EXPECT_EQ(word_kind_in_text(longer.data(), text.size() + 1, longer.data() + longer.size()),
              word_kind(std::string_view(longer).substr(0, text.size() + 1)))
        << text;
    if (text.size() > 1) {
      EXPECT_EQ(word_kind_in_text(longer.data(), text.size() - 1, longer.data() + longer.size()),
                word_kind(std::string_view(longer).substr(0, text.size() - 1)))
          << text;
    }
  }
}

// A keyword after a tick names no lifetime: the tick stays a plain `'`.
TEST(TokenKind, KeywordAfterTick) {
  TokenStream s;
  s.push_punct('\'', Spacing::Joint, kCallSite);
  s.push_ident("fn", kCallSite);
  EXPECT_EQ(kinds(s), (std::vector<Tok>{Tok::Quote, Tok::LifetimeName}));
}

// An invisible group's kind says what it holds, as the compiler hands over
// fragments: built entry by entry, the way the C entry builds them.
TEST(TokenKind, InvisibleGroupShapes) {
  struct Case {
    std::vector<std::string> inside;  // punctuation is one character, "'" joint
    Tok want;
  };
  const Case cases[] = {
      {{}, Tok::InvisibleEmpty},
      {{"'", "a"}, Tok::InvisibleLifetime},
      {{"1"}, Tok::InvisibleLiteral},
      {{"-", "1"}, Tok::InvisibleLiteral},
      {{"true"}, Tok::InvisibleLiteral},
      {{"a"}, Tok::InvisiblePath},
      {{":", ":", "a", ":", ":", "b"}, Tok::InvisiblePath},
      {{"pub"}, Tok::InvisiblePath},
      {{"a", "+", "1"}, Tok::Invisible},
      {{"-", "x"}, Tok::Invisible},
      {{"a", ":"}, Tok::Invisible},
  };
  for (const Case& c : cases) {
    TokenStream s;
    const std::size_t g = s.open_group(Delimiter::None, kCallSite);
    for (std::size_t i = 0; i < c.inside.size(); ++i) {
      const std::string& w = c.inside[i];
      const bool joint = i + 1 < c.inside.size() && (w == "'" || (w == ":" && c.inside[i + 1] == ":"));
      if (w[0] >= '0' && w[0] <= '9')
        s.push_literal(w, kCallSite);
      else if (w.size() == 1 && !std::isalnum(static_cast<unsigned char>(w[0])) && w != "_")
        s.push_punct(w[0], joint ? Spacing::Joint : Spacing::Alone, kCallSite);
      else
        s.push_ident(s.store(w), kCallSite);
    }
    s.close_group(g);
    EXPECT_EQ(s[0].tok, c.want) << c.inside.size();
  }
}

}  // namespace
}  // namespace wembic

// The C entries on records as the shim sends them: input tokens come back by
// index, span locations are asked for lazily, and bad input or a throwing
// expansion is a status with a message, never an exception.
#include "host/c_abi.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/c_abi_guard.h"
#include "tests/fixtures/boundary/cpp/fixture_entries.h"

namespace {

// Records built the way the shim flattens: one span handle per token and
// group (handle 0 is the call site), end records sharing the group's.
struct Records {
  std::vector<WembicToken> tokens;
  std::vector<std::uint32_t> open;
  std::uint32_t spans = 1;

  void leaf(std::uint8_t kind, const char* text, std::uint8_t aux = 0) {
    WembicToken t{};
    t.text = text;
    t.text_len = static_cast<std::uint32_t>(std::char_traits<char>::length(text));
    t.span = spans++;
    t.source = UINT32_MAX;
    t.kind = kind;
    t.aux = aux;
    tokens.push_back(t);
  }
  void group(std::uint8_t delimiter) {
    open.push_back(static_cast<std::uint32_t>(tokens.size()));
    leaf(WEMBIC_GROUP, "", delimiter);
  }
  void end() {
    const std::uint32_t g = open.back();
    open.pop_back();
    WembicToken t = tokens[g];
    t.kind = WEMBIC_END;
    t.offset = tokens[g].offset = static_cast<std::uint32_t>(tokens.size()) - g;
    tokens.push_back(t);
  }
  WembicInput input(std::uint32_t attr_len, const std::vector<std::uint8_t>* locations = nullptr) const {
    return WembicInput{tokens.data(), attr_len, static_cast<std::uint32_t>(tokens.size()) - attr_len,
                       locations ? locations->data() : nullptr, spans};
  }
};

// `pub fn f ( ) { x += 1 ; }`
Records item() {
  Records r;
  r.leaf(WEMBIC_IDENT, "pub");
  r.leaf(WEMBIC_IDENT, "fn");
  r.leaf(WEMBIC_IDENT, "r#f");
  r.group(0);
  r.end();
  r.group(1);
  r.leaf(WEMBIC_IDENT, "x");
  r.leaf(WEMBIC_PUNCT, "+", 1);
  r.leaf(WEMBIC_PUNCT, "=");
  r.leaf(WEMBIC_LITERAL, "1");
  r.leaf(WEMBIC_PUNCT, ";");
  r.end();
  return r;
}

// One attribute word, then item()'s records (span handles after the word's).
Records with_attribute(const char* word) {
  Records r;
  r.leaf(WEMBIC_IDENT, word);
  const Records body = item();
  for (WembicToken t : body.tokens) {
    t.span += 1;
    r.tokens.push_back(t);
  }
  r.spans = body.spans + 1;
  return r;
}

TEST(CAbi, EchoNamesEveryInputRecord) {
  const Records r = item();
  const WembicInput in = r.input(0);
  WembicOutput out{};
  ASSERT_EQ(wembic_echo(&in, &out), WEMBIC_OK) << (out.message ? out.message : "");
  ASSERT_EQ(out.len, r.tokens.size());
  for (std::uint32_t i = 0; i < out.len; ++i) {
    const WembicToken& o = out.tokens[i];
    const WembicToken& t = r.tokens[i];
    EXPECT_EQ(o.kind, t.kind) << i;
    EXPECT_EQ(o.aux, t.aux) << i;
    EXPECT_EQ(o.span, t.span) << i;
    // An end record names its group.
    EXPECT_EQ(o.source, o.kind == WEMBIC_END ? i - t.offset : i) << i;
    EXPECT_EQ(std::string(o.text, o.text_len), std::string(t.text, t.text_len)) << i;
    if (o.kind == WEMBIC_GROUP) {
      EXPECT_EQ(o.offset, t.offset) << i;
    }
  }
  wembic_output_free(&out);
  EXPECT_EQ(out.owner, nullptr);
}

TEST(CAbi, AttributeRecordsComeFirst) {
  const Records body = item();
  const Records r = with_attribute("fresh");
  const WembicInput in = r.input(1);
  WembicOutput out{};
  ASSERT_EQ(wembic_echo(&in, &out), WEMBIC_OK);
  ASSERT_EQ(out.len, body.tokens.size());
  for (std::uint32_t i = 0; i < out.len; ++i) {
    EXPECT_EQ(out.tokens[i].source, UINT32_MAX) << i;
    EXPECT_EQ(out.tokens[i].span, r.tokens[i + 1].span) << i;
  }
  EXPECT_EQ(std::string(out.tokens[2].text, out.tokens[2].text_len), "r#f");
  wembic_output_free(&out);
}

// The compile error lands on the first located token. The first call asks
// about every span it might blame (the item's top-level tokens, all unknown
// yet); the second, with the answers, decides.
TEST(CAbi, SpanLocationsAreAskedForInOneRound) {
  const Records r = with_attribute("error");
  std::vector<std::uint8_t> locations(r.spans, WEMBIC_LOCATION_UNKNOWN);
  const std::uint32_t pub_span = r.tokens[1].span;
  const std::uint32_t fn_span = r.tokens[2].span;
  // pub fn r#f ( ) { ... }: five top-level trees.
  const std::vector<std::uint32_t> top_level{pub_span, fn_span, r.tokens[3].span, r.tokens[4].span,
                                             r.tokens[6].span};

  WembicInput in = r.input(1, &locations);
  WembicOutput out{};
  ASSERT_EQ(wembic_echo(&in, &out), WEMBIC_NEED_SPANS);
  EXPECT_EQ(std::vector<std::uint32_t>(out.needed_spans, out.needed_spans + out.needed_len), top_level);
  EXPECT_EQ(out.tokens, nullptr);
  wembic_output_free(&out);

  for (std::uint32_t h : top_level) locations[h] = WEMBIC_LOCATED;
  locations[pub_span] = WEMBIC_UNLOCATED;
  ASSERT_EQ(wembic_echo(&in, &out), WEMBIC_OK);
  ASSERT_EQ(out.len, 5u);  // compile_error ! { "..." }
  for (std::uint32_t i = 0; i < out.len; ++i) {
    EXPECT_EQ(out.tokens[i].span, fn_span) << i;
    EXPECT_EQ(out.tokens[i].source, UINT32_MAX) << i;
  }
  EXPECT_EQ(std::string(out.tokens[0].text, out.tokens[0].text_len), "compile_error");
  EXPECT_EQ(out.tokens[3].kind, WEMBIC_LITERAL);
  EXPECT_EQ(out.tokens[3].aux, WEMBIC_STRING_VALUE);
  EXPECT_EQ(std::string(out.tokens[3].text, out.tokens[3].text_len), "echo: error requested");
  wembic_output_free(&out);
}

// A host whose spans carry no location at all (rustc always has one; other
// hosts may not): a parameter list of 10^5 tokens still takes two calls, and
// the error falls back to the call site.
TEST(CAbi, AHostWithoutLocationsNeedsTwoCalls) {
  Records r;
  r.leaf(WEMBIC_IDENT, "fn");
  r.leaf(WEMBIC_IDENT, "h");
  r.group(WEMBIC_PARENTHESIS);
  for (int i = 0; i < 25000; ++i) {
    r.leaf(WEMBIC_IDENT, "a");
    r.leaf(WEMBIC_PUNCT, ":");
    r.leaf(WEMBIC_IDENT, "String");
    r.leaf(WEMBIC_PUNCT, ",");
  }
  r.end();
  r.leaf(WEMBIC_PUNCT, "-", WEMBIC_JOINT);
  r.leaf(WEMBIC_PUNCT, ">");
  r.leaf(WEMBIC_IDENT, "String");
  r.group(WEMBIC_BRACE);
  r.end();
  std::vector<std::uint8_t> locations(r.spans, WEMBIC_LOCATION_UNKNOWN);
  const WembicInput in = r.input(0, &locations);
  WembicOutput out{};
  int calls = 0;
  int status = WEMBIC_NEED_SPANS;
  while (status == WEMBIC_NEED_SPANS && calls < 3) {
    status = wembic_invocation_handler(&in, &out);
    ++calls;
    for (std::uint32_t k = 0; status == WEMBIC_NEED_SPANS && k < out.needed_len; ++k)
      locations[out.needed_spans[k]] = WEMBIC_UNLOCATED;
    if (status == WEMBIC_NEED_SPANS) wembic_output_free(&out);
  }
  ASSERT_EQ(status, WEMBIC_OK) << (out.message ? out.message : "");
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(out.len, 5u);
  EXPECT_EQ(out.tokens[0].span, 0u);
  EXPECT_EQ(std::string(out.tokens[3].text, out.tokens[3].text_len),
            "The invocation handler shouldn't have more than one argument");
  wembic_output_free(&out);
}

TEST(CAbi, MalformedInputFailsWithAMessage) {
  struct Case {
    const char* what;
    void (*spoil)(Records&);
  };
  const Case cases[] = {
      {"span handle", [](Records& r) { r.tokens[1].span = r.spans; }},
      {"unbalanced", [](Records& r) { r.tokens[6].kind = WEMBIC_END; }},
      {"unclosed", [](Records& r) { r.tokens.pop_back(); }},
      {"kind", [](Records& r) { r.tokens[0].kind = 9; }},
      {"delimiter", [](Records& r) { r.tokens[3].aux = 7; }},
      {"punctuation", [](Records& r) { r.tokens[7].text_len = 2; }},
  };
  for (const Case& c : cases) {
    Records r = item();
    c.spoil(r);
    const WembicInput in = r.input(0);
    WembicOutput out{};
    EXPECT_EQ(wembic_invocation_handler(&in, &out), WEMBIC_FAILED) << c.what;
    ASSERT_NE(out.message, nullptr) << c.what;
    EXPECT_NE(std::string(out.message), "") << c.what;
    wembic_output_free(&out);
  }
  WembicOutput out{};
  EXPECT_EQ(wembic_echo(nullptr, &out), WEMBIC_FAILED);
  wembic_output_free(&out);
}

TEST(CAbi, GuardTurnsExceptionsIntoStatus) {
  WembicOutput out{};
  EXPECT_EQ(wembic::guard_entry(&out, []() -> int { throw std::runtime_error("boom"); }), WEMBIC_FAILED);
  EXPECT_EQ(std::string(out.message), "boom");
  wembic_output_free(&out);
  EXPECT_EQ(wembic::guard_entry(&out, []() -> int { throw 42; }), WEMBIC_FAILED);
  EXPECT_NE(out.message, nullptr);
  wembic_output_free(&out);
}

TEST(CAbi, DeepNestingRoundTrips) {
  Records r;
  constexpr int kDepth = 100000;
  for (int i = 0; i < kDepth; ++i) r.group(0);
  r.leaf(WEMBIC_LITERAL, "1");
  for (int i = 0; i < kDepth; ++i) r.end();
  const WembicInput in = r.input(0);
  WembicOutput out{};
  ASSERT_EQ(wembic_echo(&in, &out), WEMBIC_OK);
  ASSERT_EQ(out.len, r.tokens.size());
  EXPECT_EQ(out.tokens[0].offset, 2u * kDepth);
  wembic_output_free(&out);
}

}  // namespace

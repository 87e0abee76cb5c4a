// The macro end to end on source snippets: handler rules, classification,
// attribute arguments and the generated entry point, with messages and the
// line:column each error blames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/builder.h"
#include "src/entry_point.h"
#include "src/lib.h"
#include "src/macro_attr_parser.h"
#include "src/macro_input_parser.h"
#include "tests/unit/token_text.h"

namespace wembic {
namespace {

using test::line_col;
using test::source_form;

struct Expansion {
  SpanTable spans;
  std::string attr_text, item_text;  // the streams view into these
  TokenStream output;
};

// Lexes both streams into one span table, as the boundary would hand them.
std::unique_ptr<Expansion> expand(std::string attr, std::string item) {
  auto e = std::make_unique<Expansion>();
  e->attr_text = std::move(attr);
  e->item_text = std::move(item);
  const TokenStream a = test::lex_or_die(e->attr_text, e->spans);
  const TokenStream i = test::lex_or_die(e->item_text, e->spans);
  e->output = invocation_handler(a, i, e->spans);
  return e;
}

// "message @line:col" for a compile-error output, "ok" otherwise.
std::string error_of(const Expansion& e) {
  const TokenStream& out = e.output;
  if (out.size() != 5 || !out[0].is_ident("compile_error")) return "ok";
  EXPECT_TRUE(out[1].is_punct('!'));
  EXPECT_EQ(out[1].spacing, Spacing::Alone);
  EXPECT_TRUE(out[2].is_group(Delimiter::Brace));
  EXPECT_TRUE(out[3].string_value);
  for (int i : {1, 2, 3}) EXPECT_EQ(out[i].span, out[0].span);
  return std::string(out[3].text) + " @" + line_col(e.spans, out[0].span);
}

struct ErrorCase {
  const char* attr;
  const char* item;
  const char* expected;  // "message @line:col"; the item starts on line 1 after an attr line
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << "`" << c.attr << "` `" << c.item << "`";
}

// Attr text is lexed first: to keep item positions readable, items are on
// line 1 and the attribute's spans are told apart by their own line numbers.
class HandlerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(HandlerErrors, ReportsOneErrorAtTheBlamedToken) {
  const ErrorCase& c = GetParam();
  auto e = expand(c.attr, c.item);
  EXPECT_EQ(error_of(*e), c.expected) << c.item;
}

const ErrorCase kRuleCases[] = {
    {"", "const fn h(a: String) -> String { a }", "The invocation handler shouldn't be constant @1:1"},
    {"", "const unsafe fn h(a: String) -> String { a }", "The invocation handler shouldn't be constant @1:1"},
    {"", "pub unsafe fn h(a: String) -> String { a }", "The invocation handler shouldn't be unsage @1:5"},
    {"", "unsafe extern \"C\" fn h(a: String) -> String { a }",
     "The invocation handler shouldn't be unsage @1:1"},
    {"", "extern fn h(a: String) -> String { a }",
     "The invocation handler shouldn't have any custom linkage @1:1"},
    {"", "async extern \"C\" fn h(a: String) -> String { a }",
     "The invocation handler shouldn't have any custom linkage @1:7"},
    {"", "fn h<T>(a: String) -> String { a }",
     "The invocation handler shouldn't use template parameters @1:1"},
    {"", "fn h<'a>(a: String) -> String { a }",
     "The invocation handler shouldn't use template parameters @1:1"},
    {"", "fn h(a: String) -> String where { a }",
     "The invocation handler shouldn't use template parameters @1:1"},
    {"", "fn h(a: String, b: String) -> String { a }",
     "The invocation handler shouldn't have more than one argument @1:6"},
    {"", "fn h(a: String, b: String, c: Vec<u8>) -> String { a }",
     "The invocation handler shouldn't have more than one argument @1:6"},
    // A rule beats a malformed attribute list, which is never looked at.
    {"init_fn = 1", "unsafe fn h(a: String) -> String { a }",
     "The invocation handler shouldn't be unsage @1:1"},
    // Not a function item: the parser's error, the attribute unread.
    {"bogus", "struct S;", "expected `fn` @1:1"},
    {"", "fn h(a: String) -> String { a } fn g() {}", "unexpected token @1:33"},
};
INSTANTIATE_TEST_SUITE_P(Rules, HandlerErrors, ::testing::ValuesIn(kRuleCases));

const ErrorCase kTypeCases[] = {
    {"", "fn h(self) -> String { a }", "Unknown argument @1:6"},
    {"", "fn h(&self) -> String { a }", "Unknown argument @1:6"},
    {"", "fn h(a: &str) -> String { a }",
     "Incorrect argument type - only Vec<u8> and String are supported @1:9"},
    {"", "fn h(a: [u8]) -> String { a }",
     "Incorrect argument type - only Vec<u8> and String are supported @1:9"},
    {"", "fn h(a: (String)) -> String { a }",
     "Incorrect argument type - only Vec<u8> and String are supported @1:9"},
    {"", "fn h() -> () { a }", "Incorrect argument type - only Vec<u8> and String are supported @1:11"},
    {"", "fn h() -> ! { a }", "Incorrect argument type - only Vec<u8> and String are supported @1:11"},
    {"", "fn h(a: Box<str>) -> String { a }",
     "Only String and Vec<u8> input types are supported (also, it is possible not to specify the input "
     "argument) "
     "@1:9"},
    {"", "fn h() -> Option<String> { a }",
     "Only String and Vec<u8> input types are supported (also, it is possible not to specify the input "
     "argument) "
     "@1:11"},
    {"", "fn h(a: string) -> String { a }",
     "Only String and Vec<u8> input types are supported (also, it is possible not to specify the input "
     "argument) "
     "@1:9"},
    {"", "fn h(a: Vec) -> String { a }", "It has to be a bracketed value after Vec @call-site"},
    {"", "fn h(a: Vec(u8)) -> String { a }", "It has to be a bracketed value after Vec @1:12"},
    {"", "fn h(a: Vec<>) -> String { a }",
     "Unsuitable type in Vec brackets - only Vec<u8> is supported @1:12"},
    {"", "fn h(a: Vec<'a, u8>) -> String { a }",
     "Unsuitable type in Vec brackets - only Vec<u8> is supported @1:13"},
    {"", "fn h(a: Vec<&u8>) -> String { a }",
     "Unsuitable type in Vec brackets - only Vec<u8> is supported @1:13"},
    {"", "fn h(a: Vec<a::u8>) -> String { a }",
     "Unsuitable type in Vec brackets - only Vec<u8> is supported @1:13"},
    {"", "fn h(a: Vec<String>) -> String { a }",
     "Unsuitable type in Vec brackets - only Vec<u8> is supported @call-site"},
    {"", "fn h(a: Vec<U8>) -> String { a }",
     "Unsuitable type in Vec brackets - only Vec<u8> is supported @call-site"},
    {"", "fn h(a: String) { }", "The invocation handler should have the return value @call-site"},
    // The argument is classified first.
    {"", "fn h(a: &str) { }", "Incorrect argument type - only Vec<u8> and String are supported @1:9"},
    // A result error beats an attribute error.
    {"init_fn", "fn h(a: String) -> &str { a }",
     "Incorrect argument type - only Vec<u8> and String are supported @1:20"},
};
INSTANTIATE_TEST_SUITE_P(Types, HandlerErrors, ::testing::ValuesIn(kTypeCases));

// Attribute arguments lexed on their own line 1 too; the item is valid.
const ErrorCase kAttrCases[] = {
    {"init_fn = init,", "fn h() -> String { a }", "unexpected token @1:15"},
    {"init_fn = a, init_fn = b", "fn h() -> String { a }", "unexpected token @1:12"},
    {"init_fn = sdk::init", "fn h() -> String { a }", "unexpected token @1:14"},
    {"init_fn = \"init\"", "fn h() -> String { a }", "Expected a function name @1:1"},
    {"init_fn = self", "fn h() -> String { a }", "Expected a function name @1:1"},
    {"init_fn = _", "fn h() -> String { a }", "Expected a function name @1:1"},
    {"init_fn =", "fn h() -> String { a }", "Expected a function name @1:1"},
    {"init_fn == init", "fn h() -> String { a }", "Expected a function name @1:1"},
    {"init_fn => init", "fn h() -> String { a }", "Expected a function name @1:1"},
    {"init_fn", "fn h() -> String { a }", "expected `=` @call-site"},
    {"init_fn : init", "fn h() -> String { a }", "expected `=` @1:9"},
    {"init = init", "fn h() -> String { a }",
     "Expected a `init_fn` token in invocation_handler macros attributes @1:1"},
    {"INIT_FN = init", "fn h() -> String { a }",
     "Expected a `init_fn` token in invocation_handler macros attributes @1:1"},
    {"fn = init", "fn h() -> String { a }",
     "Expected a `init_fn` token in invocation_handler macros attributes @1:1"},
    {"r#init_fn = init", "fn h() -> String { a }",
     "Expected a `init_fn` token in invocation_handler macros attributes @1:1"},
    {"\"init_fn\" = init", "fn h() -> String { a }", "Expected a valid ident @1:1"},
    {"= init", "fn h() -> String { a }", "Expected a valid ident @1:1"},
    {"(init_fn = init)", "fn h() -> String { a }", "Expected a valid ident @1:1"},
};
INSTANTIATE_TEST_SUITE_P(Attributes, HandlerErrors, ::testing::ValuesIn(kAttrCases));

struct OutputCase {
  const char* attr;
  const char* item;
  const char* expected;  // source form of the whole output
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << "`" << c.attr << "` `" << c.item << "`";
}

class Outputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Outputs, WritesTheTemplate) {
  const OutputCase& c = GetParam();
  auto e = expand(c.attr, c.item);
  EXPECT_EQ(source_form(e->output), c.expected);
}

#define FLAG "__WEMBIC_SDK_IS_INITED_d28374a960b570e5db00dfe7a0c7b93"
#define INVOKE \
  "# [no_mangle ] pub unsafe fn invoke (ptr : * mut u8 , len : usize ) -> std :: ptr :: NonNull < u8 > "

const OutputCase kOutputCases[] = {
    {"init_fn = init", "fn greeting(name: String) -> String { format!(\"Hello, {}!\", name) }",
     "fn greeting (name : String ) -> String {format ! (\"Hello, {}!\" , name ) } "
     "static mut " FLAG " : bool = false ; " INVOKE "{if ! " FLAG " {init () ; unsafe {" FLAG " = true ; } } "
     "let arg = memory :: read_request_from_mem (ptr , len ) ; "
     "let arg = String :: from_utf8 (arg ) . unwrap () ; let result = greeting (arg ) ; "
     "memory :: write_response_to_mem (result . as_bytes () ) . expect (\"Putting result string to memory "
     "has "
     "failed\" ) }"},
    {"", "fn checksum(data: Vec<u8>) -> Vec<u8> { data }",
     "fn checksum (data : Vec < u8 > ) -> Vec < u8 > {data } " INVOKE
     "{let arg = memory :: read_request_from_mem (ptr , len ) ; let result = checksum (arg ) ; "
     "memory :: write_response_to_mem (& result [.. ] ) . expect (\"Putting result vector to memory has "
     "failed\" "
     ") }"},
    {"", "fn status() -> String { s() }",
     "fn status () -> String {s () } " INVOKE
     "{let arg = memory :: read_request_from_mem (ptr , len ) ; let result = status () ; "
     "memory :: write_response_to_mem (result . as_bytes () ) . expect (\"Putting result string to memory "
     "has "
     "failed\" ) }"},
    // Raw names keep their prefix; a handler called `invoke` is not refused.
    {"init_fn = r#fn", "fn invoke() -> Vec<u8> { v() }",
     "fn invoke () -> Vec < u8 > {v () } static mut " FLAG " : bool = false ; " INVOKE "{if ! " FLAG
     " {r#fn () ; unsafe {" FLAG " = true ; } } let arg = memory :: read_request_from_mem (ptr , len ) ; "
     "let result = invoke () ; memory :: write_response_to_mem (& result [.. ] ) . expect (\"Putting result "
     "vector to memory has failed\" ) }"},
};
INSTANTIATE_TEST_SUITE_P(Templates, Outputs, ::testing::ValuesIn(kOutputCases));

// Spans: every written token carries the call site; the handler item and
// its name keep their own.
TEST(Outputs, WrittenTokensCarryTheCallSiteAndSplicesTheirOwn) {
  auto e = expand("init_fn = init", "fn greeting(name: String) -> String { name }");
  const TokenStream& out = e->output;
  std::size_t i = 0;
  for (; i < out.size() && !out[i].is_ident("static"); ++i) EXPECT_NE(out[i].span, kCallSite);
  std::size_t greeting_calls = 0;
  for (; i < out.size(); ++i) {
    if (out[i].is_ident("greeting")) {
      ++greeting_calls;
      EXPECT_EQ(line_col(e->spans, out[i].span), "1:4");
    } else {
      EXPECT_EQ(out[i].span, kCallSite) << out[i].text;
    }
  }
  EXPECT_EQ(greeting_calls, 1u);
}

TEST(Outputs, TypesFromInvisibleGroupsAreClassifiedByWhatTheyHold) {
  // fn h(data: «Vec<«u8»>») -> «String», as macro_rules! fragments arrive.
  SpanTable spans;
  TokenStream item;
  auto word = [&](const char* w) { item.push_ident(w, spans.add({Location::Located, 1, 1})); };
  word("fn");
  word("h");
  auto params = item.open_group(Delimiter::Parenthesis, spans.add({Location::Located, 1, 5}));
  word("data");
  item.push_punct(':', Spacing::Alone, spans.add({Location::Located, 1, 9}));
  auto ty = item.open_group(Delimiter::None, spans.add({Location::Located, 1, 11}));
  word("Vec");
  item.push_punct('<', Spacing::Alone, 1);
  auto elem = item.open_group(Delimiter::None, 1);
  word("u8");
  item.close_group(elem);
  item.push_punct('>', Spacing::Alone, 1);
  item.close_group(ty);
  item.close_group(params);
  item.push_punct('-', Spacing::Joint, 1);
  item.push_punct('>', Spacing::Alone, 1);
  auto ret = item.open_group(Delimiter::None, 1);
  word("String");
  item.close_group(ret);
  auto body = item.open_group(Delimiter::Brace, 1);
  item.close_group(body);
  const TokenStream out = invocation_handler(TokenStream(), item, spans);
  const std::string text = source_form(out);
  EXPECT_NE(text.find("let result = h (arg )"), std::string::npos) << text;
  EXPECT_NE(text.find("result . as_bytes"), std::string::npos) << text;
}

TEST(Pieces, PrologAndEpilogPerCase) {
  const struct {
    ParsedType type;
    const char* prolog;
    const char* epilog;
  } cases[] = {
      {ParsedType::Utf8String,
       "let arg = memory :: read_request_from_mem (ptr , len ) ; let arg = String :: from_utf8 (arg ) . "
       "unwrap () ;",
       "memory :: write_response_to_mem (result . as_bytes () ) . expect (\"Putting result string to memory "
       "has "
       "failed\" )"},
      {ParsedType::ByteVector, "let arg = memory :: read_request_from_mem (ptr , len ) ;",
       "memory :: write_response_to_mem (& result [.. ] ) . expect (\"Putting result vector to memory has "
       "failed\" "
       ")"},
      {ParsedType::Empty, "let arg = memory :: read_request_from_mem (ptr , len ) ;", ""},
  };
  for (const auto& c : cases) {
    const TokenStream prolog = c.type.generate_fn_prolog();
    const TokenStream epilog = c.type.generate_fn_epilog();
    EXPECT_EQ(source_form(prolog), c.prolog);
    EXPECT_EQ(source_form(epilog), c.epilog);
    for (const TokenStream* s : {&prolog, &epilog}) {
      for (const Token& t : s->entries()) EXPECT_EQ(t.span, kCallSite);
    }
  }
  // The message is one literal, lexed with its quotes.
  const TokenStream epilog = ParsedType(ParsedType::ByteVector).generate_fn_epilog();
  std::size_t literals = 0;
  for (const Token& t : epilog.entries()) {
    if (t.is_literal()) {
      ++literals;
      EXPECT_EQ(t.text, "\"Putting result vector to memory has failed\"");
      EXPECT_EQ(t.text.size(), 44u);
    }
  }
  EXPECT_EQ(literals, 1u);
}

TEST(Pieces, InvokeSignatureIsTheSameInBothTemplates) {
  TokenStream name, call, epilog, init;
  name.push_ident("h", kCallSite);
  init.push_ident("init", kCallSite);
  const std::string plain = source_form(build_output(TokenStream(), call, epilog, nullptr));
  const std::string guarded = source_form(build_output(TokenStream(), call, epilog, &init));
  const std::string signature = INVOKE;
  EXPECT_EQ(plain.rfind(signature, 0), 0u) << plain;
  EXPECT_NE(guarded.find(signature), std::string::npos) << guarded;
}

TEST(Attributes, AcceptedLists) {
  const struct {
    const char* text;
    std::optional<std::string> name;
  } cases[] = {{"", std::nullopt},
               {"init_fn = init", "init"},
               {"init_fn = r#fn", "r#fn"},
               {"init_fn = async", "async"},
               {"init_fn=setup", "setup"}};
  for (const auto& c : cases) {
    SpanTable spans;
    const TokenStream attr = test::lex_or_die(c.text, spans);
    auto attrs = HandlerAttrs::parse_all(attr, spans);
    ASSERT_TRUE(attrs.ok()) << c.text << ": " << attrs.error().message;
    auto name = init_fn_name(*attrs);
    EXPECT_EQ(name ? std::optional<std::string>(std::string(*name)) : std::nullopt, c.name) << c.text;
    EXPECT_EQ(attrs->handler_attrs.size(), c.name ? 1u : 0u);
  }
}

TEST(Attributes, LooksThroughInvisibleGroups) {
  // «init_fn» = «setup», as `$key:path = $init:expr` hands it over.
  SpanTable spans;
  TokenStream attr;
  auto key = attr.open_group(Delimiter::None, 1);
  attr.push_ident("init_fn", 1);
  attr.close_group(key);
  attr.push_punct('=', Spacing::Alone, 1);
  auto name = attr.open_group(Delimiter::None, 1);
  attr.push_ident("setup", 1);
  attr.close_group(name);
  auto attrs = HandlerAttrs::parse_all(attr, spans);
  ASSERT_TRUE(attrs.ok()) << attrs.error().message;
  EXPECT_EQ(*init_fn_name(*attrs), "setup");
}

}  // namespace
}  // namespace wembic

namespace wembic {
namespace {

// Types recognised by the text of their last segment: paths, turbofish,
// qualified self and extra arguments do not matter; patterns are not read.
TEST(Classification, AcceptedSpellings) {
  const struct {
    const char* param;
    const char* result;
    const char* prolog_tail;  // what follows the read statement
    const char* epilog_head;
  } cases[] = {
      {"s: std::string::String", "a::b::String", "let arg = String",
       "memory :: write_response_to_mem (result"},
      {"s: String<u8>", "<T as Trait>::String", "let arg = String",
       "memory :: write_response_to_mem (result"},
      {"_: String", "String", "let arg = String", "memory :: write_response_to_mem (result"},
      {"mut s: String", "String", "let arg = String", "memory :: write_response_to_mem (result"},
      {"v: Vec<u8>", "std::vec::Vec<u8>", "let result", "memory :: write_response_to_mem (& result"},
      {"v: Vec::<u8>", "Vec<::u8>", "let result", "memory :: write_response_to_mem (& result"},
      {"v: Vec<u8, A>", "Vec<u8<T>>", "let result", "memory :: write_response_to_mem (& result"},
      {"(a, b): Vec<u8>", "::std::vec::Vec<u8>", "let result", "memory :: write_response_to_mem (& result"},
  };
  for (const auto& c : cases) {
    auto e = expand("", std::string("fn h(") + c.param + ") -> " + c.result + " { x }");
    const std::string out = source_form(e->output);
    ASSERT_EQ(error_of(*e), "ok") << c.param << " -> " << c.result;
    const std::string read = "let arg = memory :: read_request_from_mem (ptr , len ) ; ";
    EXPECT_NE(out.find(read + c.prolog_tail), std::string::npos) << out;
    EXPECT_NE(out.find(c.epilog_head), std::string::npos) << out;
    EXPECT_NE(out.find("let result = h (arg ) ;"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace wembic

// The macro end to end on source snippets: every compile error of the case
// file (tests/support/compile_errors.txt) with its message and the token it
// blames, and the generated entry point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/builder.h"
#include "src/entry_point.h"
#include "src/lib.h"
#include "src/macro_attr_parser.h"
#include "src/macro_input_parser.h"
#include "syntax/parse.h"
#include "tests/support/compile_error_cases.h"
#include "tests/unit/token_text.h"

namespace wembic {
namespace {

using test::line_col;
using test::source_form;

// Held through a unique_ptr, so the texts keep their address once lexed. Returned by value, a
// short string's characters could land at a new address on a move, and the tokens' views would
// dangle.
struct Expansion {
  SpanTable spans;
  std::string attr_text, item_text;  // the streams view into these
  SpanId first_item_span = 0;        // the attribute's spans come before
  TokenStream output;
};

// Lexes both streams into one span table, as the boundary would hand them.
std::unique_ptr<Expansion> expand(std::string attr, std::string item) {
  auto e = std::make_unique<Expansion>();
  // Both texts must be in their final place before the lexer runs, because the tokens point into
  // these members and not into the parameters.
  e->attr_text = std::move(attr);
  e->item_text = std::move(item);
  const TokenStream a = test::lex_or_die(e->attr_text, e->spans);
  // Taken between the two lexings, while the table holds the attribute's spans and none of the
  // item's. Any later id is therefore at or above this mark, which is how error_of tells the two
  // texts apart.
  e->first_item_span = static_cast<SpanId>(e->spans.size());
  const TokenStream i = test::lex_or_die(e->item_text, e->spans);
  e->output = invocation_handler(a, i, e->spans);
  return e;
}

// "ok", or the compile error as the case file writes it: "message @at", at
// being "call-site", "attr N" or "item N" (the blamed token's column).
std::string error_of(const Expansion& e) {
  // An error is five flat entries: `compile_error`, `!`, the opening brace, the message literal
  // and the brace's end entry. Other output counts as "ok", so "ok" says only that no error came
  // back, not that the expansion is right.
  const TokenStream& out = e.output;
  if (out.size() != 5 || !out[0].is_ident("compile_error")) return "ok";
  // EXPECT and not ASSERT, since gtest's fatal assertions need a function returning void and this
  // one returns the text.
  EXPECT_TRUE(out[1].is_punct('!'));
  EXPECT_EQ(out[1].spacing, Spacing::Alone);
  EXPECT_TRUE(out[2].is_group(Delimiter::Brace));
  // The message is read below from the literal's text without quotes. A template's literal
  // differs: its text includes them, as the Pieces test checks.
  EXPECT_TRUE(out[3].string_value);
  // The tokens of the error share one span, so the first one's span can stand for the whole error
  // when the place is worked out.
  for (int i : {1, 2, 3}) EXPECT_EQ(out[i].span, out[0].span);
  const SpanId span = out[0].span;
  std::string at = "call-site";
  // The call site lies in neither text, so it is settled before any offset is looked up.
  if (span != kCallSite) {
    const bool in_attr = span < e.first_item_span;
    // Byte offsets count from the start of the token's own text, so the text must be chosen by the
    // same test that picks the "attr" or "item" label.
    const LineColumn lc = line_column(in_attr ? e.attr_text : e.item_text, e.spans[span].byte_begin);
    EXPECT_EQ(lc.line, 1u);  // each snippet is one line
    at = (in_attr ? "attr " : "item ") + std::to_string(lc.column);
  }
  return std::string(out[3].text) + " @" + at;
}

}  // namespace

namespace test {
// gtest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// CompileErrorCase. That is why the unnamed namespace closes before it and opens again after. A
// case without an attribute prints like one with an empty attribute.
void PrintTo(const CompileErrorCase& c, std::ostream* os) {
  *os << "`" << c.attr.value_or("") << "` `" << c.item << "`";
}
}  // namespace test

namespace {

// Runs when gtest registers the parameterized tests, before any test body. The source directory is
// joined to the path at compile time, so the working directory does not matter.
std::vector<test::CompileErrorCase> compile_error_cases() {
  return test::read_compile_error_cases(WEMBIC_SOURCE_DIR "/tests/support/compile_errors.txt");
}

class CompileErrors : public ::testing::TestWithParam<test::CompileErrorCase> {};

TEST_P(CompileErrors, ReportsOneErrorAtTheBlamedToken) {
  const test::CompileErrorCase& c = GetParam();
  // A missing attribute expands as an empty one.
  auto e = expand(c.attr.value_or(""), c.item);
  // An input that expands gives "ok", which has no " @" part, so it fails in either branch below.
  const std::string got = error_of(*e);
  if (c.error) {
    EXPECT_EQ(got, *c.error + " @" + c.at);
  } else {  // the parser's own wording: only the place is fixed
    EXPECT_TRUE(got.ends_with(" @" + c.at)) << got;
  }
}
INSTANTIATE_TEST_SUITE_P(CaseFile, CompileErrors, ::testing::ValuesIn(compile_error_cases()));

// rustc hands over one item; the core itself refuses anything after it.
TEST(CompileErrors, ATokenAfterTheItem) {
  auto e = expand("", "fn h(a: String) -> String { a } fn g() {}");
  // Columns count from 1: `fn h(a: String) -> String { a }` fills 1 to 31, a space is 32, and the
  // second `fn` starts at 33.
  EXPECT_EQ(error_of(*e), "unexpected token @item 33");
}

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
  // Compared whole, spacing included. As the expected texts show, a space follows most tokens, an
  // opening bracket is followed directly by its content and a closing one has a space before it:
  // `greeting (arg )`, but `init ()` when empty.
  EXPECT_EQ(source_form(e->output), c.expected);
}

// FLAG and INVOKE are string literals so that they join with their neighbours in the expected
// texts. INVOKE ends in a space, which lets the next piece begin at the body's brace.
#define FLAG "__WEMBIC_SDK_IS_INITED_d28374a960b570e5db00dfe7a0c7b93"
#define INVOKE \
  "# [no_mangle ] pub unsafe fn invoke (ptr : * mut u8 , len : usize ) -> std :: ptr :: NonNull < u8 > "

// The rows differ in three ways. With init_fn there is a static flag and a guard that calls the
// function once; without it both are absent. A String parameter adds the from_utf8 step, while
// Vec<u8> passes the bytes on. With no parameter the request is still read, but the call gets no
// argument. The result's type picks `as_bytes` or `& result [.. ]`, and the wording of the
// message.
const OutputCase kOutputCases[] = {
    {"init_fn = init", "fn greeting(name: String) -> String { format!(\"Hello, {}!\", name) }",
     "fn greeting (name : String ) -> String {format ! (\"Hello, {}!\" , name ) } "
     "static mut " FLAG " : bool = false ; " INVOKE "{if ! " FLAG " {init () ; unsafe {" FLAG " = true ; } } "
     "let arg = memory :: read_request_from_mem (ptr , len ) ; "
     "let arg = String :: from_utf8 (arg ) . unwrap () ; let result = greeting (arg ) ; "
     "memory :: write_response_to_mem (result . as_bytes () ) . expect (\"Putting result string to memory "
     "has "
     "failed\" ) }"},
    // The same shape again, with other names: each expansion writes its own.
    {"init_fn = setup", "fn hello(name: String) -> String { name }",
     "fn hello (name : String ) -> String {name } "
     "static mut " FLAG " : bool = false ; " INVOKE "{if ! " FLAG " {setup () ; unsafe {" FLAG
     " = true ; } } "
     "let arg = memory :: read_request_from_mem (ptr , len ) ; "
     "let arg = String :: from_utf8 (arg ) . unwrap () ; let result = hello (arg ) ; "
     "memory :: write_response_to_mem (result . as_bytes () ) . expect (\"Putting result string to memory "
     "has failed\" ) }"},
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
  // Steps over the handler item, which comes first in the output. The flag's `static` marks the
  // start of the written part; it is there because init_fn is given, and the handler itself has no
  // such word. Were it missing, this loop would reach the end and the count below would stay 0.
  for (; i < out.size() && !out[i].is_ident("static"); ++i) EXPECT_NE(out[i].span, kCallSite);
  std::size_t greeting_calls = 0;
  for (; i < out.size(); ++i) {
    if (out[i].is_ident("greeting")) {
      ++greeting_calls;
      // `fn ` takes columns 1 to 3, so the name stands at column 4, also where it is used again in
      // the generated call.
      EXPECT_EQ(line_col(e->item_text, e->spans, out[i].span), "1:4");
    } else {
      // This covers `init` too: although the name comes from the attribute, the written call to it
      // carries the call site.
      EXPECT_EQ(out[i].span, kCallSite) << out[i].text;
    }
  }
  EXPECT_EQ(greeting_calls, 1u);
}

// The written items alone, and their names alone (as wembic-expand asks
// for them), outlive the input they were made from, whatever holds the
// names' texts: here a name the lexer normalizes, and so stores in the
// input's arena. The names put back into their shape are the same items.
TEST(Outputs, WrittenItemsAloneOutliveTheInput) {
  SpanTable spans;
  // Declared outside the inner block, so that they are read after the input streams and the parse
  // result are gone. A token still viewing the input's storage would then read freed memory.
  TokenStream out, names;
  WrittenShape shape;
  {
    const TokenStream attr = test::lex_or_die("init_fn = setup", spans);
    // The name is spelled with `e` and the combining accent U+0301. The lexer composes them to
    // U+00E9, so the text no longer matches the source bytes and needs storage of its own; the
    // search below looks for the composed form.
    const TokenStream item = test::lex_or_die("fn cafe\u0301(d: Vec<u8>) -> Vec<u8> { d }", spans);
    const auto parsed = syntax::parse_fn_item(item, spans);
    out = expand_parsed(attr, item, parsed, spans, ExpandedParts::WrittenItems);
    // Asking for the names also fills in the shape, which written_items needs to put them back.
    names = expand_parsed(attr, item, parsed, spans, ExpandedParts::Names, &shape);
  }
  const std::string text = source_form(out);
  EXPECT_NE(text.find("let result = caf\u00e9 (arg )"), std::string::npos) << text;
  // The two names are the init function's and the handler's. The shape's size, by contrast, counts
  // the entries of the complete written items.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(shape.size, out.size());
  EXPECT_EQ(source_form(written_items(shape, names)), text);
}

TEST(Outputs, TypesFromInvisibleGroupsAreClassifiedByWhatTheyHold) {
  // fn h(data: «Vec<«u8»>») -> «String», as macro_rules! fragments arrive.
  SpanTable spans;
  // Built by hand because invisible groups have no source text to lex. Each open_group returns a
  // handle for its close_group, and inner groups are closed before outer ones.
  TokenStream item;
  auto word = [&](const char* w) { item.push_ident(w, spans.add({Location::Located, 1, 1})); };
  word("fn");
  word("h");
  auto params = item.open_group(Delimiter::Parenthesis, spans.add({Location::Located, 1, 5}));
  word("data");
  item.push_punct(':', Spacing::Alone, spans.add({Location::Located, 1, 9}));
  auto ty = item.open_group(Delimiter::None, spans.add({Location::Located, 1, 11}));
  word("Vec");
  // From here on tokens reuse span 1, already in the table after the calls above; the checks look
  // at text, not places.
  item.push_punct('<', Spacing::Alone, 1);
  auto elem = item.open_group(Delimiter::None, 1);
  word("u8");
  item.close_group(elem);
  item.push_punct('>', Spacing::Alone, 1);
  item.close_group(ty);
  item.close_group(params);
  // Joint spacing makes `-` and the `>` after it read as one `->`.
  item.push_punct('-', Spacing::Joint, 1);
  item.push_punct('>', Spacing::Alone, 1);
  auto ret = item.open_group(Delimiter::None, 1);
  word("String");
  item.close_group(ret);
  auto body = item.open_group(Delimiter::Brace, 1);
  item.close_group(body);
  const TokenStream out = invocation_handler(TokenStream(), item, spans);
  const std::string text = source_form(out);
  // The call taking `arg` shows that the parameter was accepted through two layers of groups, and
  // `as_bytes` that the return type was seen as String; a byte vector would give `& result [.. ]`.
  EXPECT_NE(text.find("let result = h (arg )"), std::string::npos) << text;
  EXPECT_NE(text.find("result . as_bytes"), std::string::npos) << text;
}

TEST(Pieces, PrologAndEpilogPerCase) {
  // Empty stands for no type. Its prolog still reads the request, as the `status` row above shows
  // for a handler without parameters, and its epilog writes nothing.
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
  // Counted so that the checks in the loop cannot pass by never running.
  std::size_t literals = 0;
  for (const Token& t : epilog.entries()) {
    if (t.is_literal()) {
      ++literals;
      EXPECT_EQ(t.text, "\"Putting result vector to memory has failed\"");
      // 42 characters of message plus the two quotes.
      EXPECT_EQ(t.text.size(), 44u);
    }
  }
  EXPECT_EQ(literals, 1u);
}

TEST(Pieces, InvokeSignatureIsTheSameInBothTemplates) {
  TokenStream name, call, epilog, init;
  name.push_ident("h", kCallSite);
  init.push_ident("init", kCallSite);
  // A null init stream selects the template without flag and guard. The other streams may stay
  // empty, since only the signature is looked at.
  const std::string plain = source_form(build_output(TokenStream(), call, epilog, nullptr));
  const std::string guarded = source_form(build_output(TokenStream(), call, epilog, &init));
  const std::string signature = INVOKE;
  // rfind from position 0 tests for a prefix: with no handler tokens, the plain output begins with
  // the signature. In the guarded one the flag's declaration comes first, so there it is searched
  // for anywhere.
  EXPECT_EQ(plain.rfind(signature, 0), 0u) << plain;
  EXPECT_NE(guarded.find(signature), std::string::npos) << guarded;
}

TEST(Attributes, AcceptedLists) {
  const struct {
    const char* text;
    // nullopt means that no init function is named. A raw name keeps its `r#`, and the keyword
    // `async` is accepted as it stands.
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
    // Fatal, because the lines after it dereference the result.
    ASSERT_TRUE(attrs.ok()) << c.text << ": " << attrs.error().message;
    auto name = init_fn_name(*attrs);
    EXPECT_EQ(name ? std::optional<std::string>(std::string(*name)) : std::nullopt, c.name) << c.text;
    // An empty attribute gives an empty list and not an entry without a name.
    EXPECT_EQ(attrs->handler_attrs.size(), c.name ? 1u : 0u);
  }
}

TEST(Attributes, LooksThroughInvisibleGroups) {
  // «init_fn» = «setup», as `$key:path = $init:expr` hands it over.
  SpanTable spans;
  TokenStream attr;
  // Key and value each sit in a group of their own, with the `=` bare between them, so both sides
  // must be unwrapped.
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
    // Tells the two parameter types apart: `let arg = String` is the UTF-8 step of a String, while
    // `let result` right after the read means the bytes go straight to the call.
    const char* prolog_tail;  // what follows the read statement
    // `(result` begins the String epilog, `(& result` the byte vector's.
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
    // The first row becomes `fn h(s: std::string::String) -> a::b::String { x }`. The body need
    // not make sense, as it is copied and not type-checked.
    auto e = expand("", std::string("fn h(") + c.param + ") -> " + c.result + " { x }");
    const std::string out = source_form(e->output);
    ASSERT_EQ(error_of(*e), "ok") << c.param << " -> " << c.result;
    // Ends in a space so that prolog_tail can be appended directly. Searching for the joined text
    // proves that the tail follows the read at once, not merely somewhere later.
    const std::string read = "let arg = memory :: read_request_from_mem (ptr , len ) ; ";
    EXPECT_NE(out.find(read + c.prolog_tail), std::string::npos) << out;
    EXPECT_NE(out.find(c.epilog_head), std::string::npos) << out;
    EXPECT_NE(out.find("let result = h (arg ) ;"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace wembic

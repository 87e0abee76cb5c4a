// The lexer on snippets. Token boundaries and spacing are shown in the
// compact source form of token_text.h (a joint punctuation character is glued
// to what follows). What rustc itself hands a proc macro is checked against
// these rules by tests/rustc/lexer_vs_rustc.py; here are the paths rustc's
// macro input cannot show: errors, BOM and shebang, fixed spans, deep nesting.
#include "lexer/lexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/token_text.h"

namespace wembic {
namespace {

using test::line_col;
using test::source_form;

std::string lexed(std::string_view text, const LexOptions& options = {}) {
  SpanTable spans;
  auto r = lex(text, spans, options);
  if (!r) return "error " + line_col(text, spans, r.error().span) + ": " + std::string(r.error().message);
  return source_form(*r);
}

// One line per token: kind, text and line:column.
std::vector<std::string> dump(std::string_view text, SpanTable& spans, const LexOptions& options = {}) {
  std::vector<std::string> out;
  auto r = lex(text, spans, options);
  if (!r) return {"error " + line_col(text, spans, r.error().span) + ": " + std::string(r.error().message)};
  for (const Token& t : r->entries()) {
    const char* kind = t.is_ident()     ? "ident"
                       : t.is_punct()   ? "punct"
                       : t.is_literal() ? "literal"
                       : t.is_group()   ? "open"
                                        : "close";
    out.push_back(std::string(kind) + " " + std::string(t.text) + " " + line_col(text, spans, t.span));
  }
  return out;
}

struct Case {
  const char* text;
  const char* tokens;
};

TEST(Lexer, TokenBoundariesAndSpacing) {
  const Case cases[] = {
      // numbers: where a literal ends decides what follows
      {"1..2 1.foo() 1.0.foo 1. x", "1 .. 2 1 . foo () 1.0 . foo 1. x"},
      {"0x1f_u8 1e10f32 1.0e-3 1e+5 0b1_0 0o7 1_000u64 1.5E3_f32",
       "0x1f_u8 1e10f32 1.0e-3 1e+5 0b1_0 0o7 1_000u64 1.5E3_f32"},
      {"1.e3 1._x t.0.1 0x1.foo 1.0f32.max", "1 . e3 1 . _x t . 0.1 0x1 . foo 1.0f32 . max"},
      // lifetimes are `'` joint + identifier; chars are one literal
      {"'a' 'a '\\'' &'static 'r#a '_", "'a' 'a '\\'' & 'static 'r#a '_"},
      {"b'x' b'\\xff' '\\u{1F600}' 'é' '/'", "b'x' b'\\xff' '\\u{1F600}' 'é' '/'"},
      {R"("a\"b" r#"x"y"# r"\" br##"#"## b"\xff" c"\u{e9}" cr#"z"#)",
       R"("a\"b" r#"x"y"# r"\" br##"#"## b"\xff" c"\u{e9}" cr#"z"#)"},
      {R"("a"suffix 'c'x 1u32 r"x"s)", R"("a"suffix 'c'x 1u32 r"x"s)"},
      // identifiers, raw identifiers, prefixes that are not literals
      {"r#foo r#type _ é café br cr b c r", "r#foo r#type _ é café br cr b c r"},
      // identifiers (not suffixes) come in NFC
      {"e\u0301 'e\u0301 r#e\u0301 \"x\"e\u0301", "\u00e9 '\u00e9 r#\u00e9 \"x\"e\u0301"},
      // punctuation: joint exactly when another punctuation character follows
      {"a..=b x<-1 && >>= ::< ->", "a ..= b x <- 1 && >>= ::< ->"},
      {"+//c\n+ +/*c*/+ +/x &'a #!/", "+ + + + +/ x & 'a #!/"},
      {"{ ( [ ] ) }", "{([] ) }"},
      // doc comments
      {"/// hi \"q\"", "# [doc = \" hi \\\"q\\\"\" ]"},
      {"//! in\n/*! b */", "# ! [doc = \" in\" ] # ! [doc = \" b \" ]"},
      {"/** x\n */", "# [doc = \" x\\n \" ]"},
      {"//// no\n/***/ /**/ /* /* nested */ */ x", "x"},
      {"/// \t\\ '", "# [doc = \" \\t\\\\ \\'\" ]"},
      // whitespace the compiler skips beyond ASCII
      {"a\u2028b\u200Ec", "a b c"},
  };
  for (const Case& c : cases) EXPECT_EQ(lexed(c.text), c.tokens) << c.text;
}

TEST(Lexer, SpansCountColumnsInCharacters) {
  SpanTable spans;
  const std::string text = "\"日本\" x\n  'é' é\n";
  const std::vector<std::string> expected = {"literal \"日本\" 1:1", "ident x 1:6", "literal 'é' 2:3",
                                             "ident é 2:7"};
  EXPECT_EQ(dump(text, spans), expected);
  // byte range of `x`
  EXPECT_EQ(spans[2].byte_begin, 9u);
  EXPECT_EQ(spans[2].byte_end, 10u);
  EXPECT_EQ(spans[2].location, Location::Located);
}

TEST(Lexer, GroupSpanCoversBothDelimiters) {
  SpanTable spans;
  const std::string text = "f (a,\n b)";
  auto r = lex(text, spans);
  ASSERT_TRUE(r.ok());
  const Token& group = (*r)[1];
  ASSERT_TRUE(group.is_group(Delimiter::Parenthesis));
  EXPECT_EQ(line_col(text, spans, group.span), "1:3");
  EXPECT_EQ(spans[group.span].byte_begin, 2u);
  EXPECT_EQ(spans[group.span].byte_end, text.size());
  EXPECT_EQ((*r)[1 + group.offset].span, group.span);
}

TEST(Lexer, LifetimeAndDocCommentTokensShareOneSpan) {
  SpanTable spans;
  auto r = lex("x 'ab /// d", spans);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[1].span, (*r)[2].span);
  EXPECT_EQ(spans[(*r)[1].span].byte_end, 5u);
  for (std::size_t i = 4; i < r->size(); ++i) EXPECT_EQ((*r)[i].span, (*r)[3].span);
}

TEST(Lexer, FixedSpanLeavesTableUntouched) {
  SpanTable spans;
  const SpanId fixed = spans.add({});
  LexOptions options;
  options.use_fixed_span = true;
  options.fixed_span = fixed;
  auto r = lex("\"Putting result vector to memory has failed\"", spans, options);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE((*r)[0].is_literal());
  EXPECT_EQ((*r)[0].text, "\"Putting result vector to memory has failed\"");
  EXPECT_EQ((*r)[0].span, fixed);
  auto g = lex("f(x) /// d", spans, options);
  ASSERT_TRUE(g.ok());
  for (const Token& t : g->entries()) EXPECT_EQ(t.span, fixed);
  EXPECT_EQ(spans.size(), 2u);
  // errors carry the fixed span too
  auto e = lex("\"open", spans, options);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().span, fixed);
}

TEST(Lexer, DocLiteralOutlivesTheLexer) {
  TokenStream kept;
  {
    SpanTable spans;
    std::string text = "/// kept text";
    auto r = lex(text, spans);
    ASSERT_TRUE(r.ok());
    kept.append(*r);
  }
  EXPECT_EQ(source_form(kept), "# [doc = \" kept text\" ]");
}

TEST(Lexer, CrlfReadsAsLf) {
  EXPECT_EQ(lexed("/// a\r\nx \"b\r\nc\" r\"d\r\ne\"\r\n/** f\r\n*/"),
            "# [doc = \" a\" ] x \"b\nc\" r\"d\ne\" # [doc = \" f\\n\" ]");
}

struct ErrorCase {
  const char* text;
  const char* error;
};

TEST(Lexer, ErrorsSayWhatAndWhere) {
  const ErrorCase cases[] = {
      {"x \"abc", "error 1:3: unterminated double quote string"},
      {"x\n b\"abc", "error 2:3: unterminated double quote byte string"},
      {"c\"x", "error 1:2: unterminated C string"},
      {"r##\"x\"#", "error 1:1: unterminated raw string"},
      {"r#~", "error 1:1: found invalid character; only `#` is allowed in raw string delimitation: ~"},
      {"/* /* */", "error 1:1: unterminated block comment"},
      {"/** x", "error 1:1: unterminated block doc-comment"},
      {"'\\n", "error 1:1: unterminated character literal"},
      {"'a", "'a"},  // a lifetime at the end, not a char
      {"x '  \n", "error 1:3: unterminated character literal"},
      {"x '  \n'", "error 1:3: character literal may only contain one codepoint"},
      {"b'", "error 1:2: unterminated byte constant"},
      {"''", "error 1:2: empty character literal"},
      {"'ab'", "error 1:1: character literal may only contain one codepoint"},
      {"'\t'", "error 1:2: character constant must be escaped: `\\t`"},
      {"b'é'", "error 1:3: non-ASCII character in byte literal"},
      {"\"\\q\"", "error 1:3: unknown character escape: `q`"},
      {"\"\\x80\"", "error 1:2: out of range hex escape"},
      {"\"\\x4\"", "error 1:2: numeric character escape is too short"},
      {"\"\\x1Z\"", "error 1:5: invalid character in numeric character escape: `Z`"},
      {"\"\\u{D800}\"", "error 1:2: invalid unicode character escape"},
      {"\"\\u{_1}\"", "error 1:5: invalid start of unicode escape: `_`"},
      {"\"\\u{1234567}\"", "error 1:2: overlong unicode escape"},
      {"\"\\u41\"", "error 1:2: incorrect unicode escape sequence"},
      {"b\"\\u{41}\"", "error 1:3: unicode escape in byte string"},
      {"b\"é\"", "error 1:3: non-ASCII character in byte string literal"},
      {"br\"é\"", "error 1:4: non-ASCII character in raw byte string literal"},
      {"c\"a\\0\"", "error 1:4: null characters in C string literals are not supported"},
      {"\"a\rb\"", "error 1:3: bare CR not allowed in string, use `\\r` instead"},
      {"0b102", "error 1:5: invalid digit for a base 2 literal"},
      {"0x", "error 1:1: no valid digits found for number"},
      {"1e", "error 1:1: expected at least one digit in exponent"},
      {"0x1.2", "error 1:1: hexadecimal float literal is not supported"},
      {"'0", "error 1:1: lifetimes cannot start with a number"},
      {"r#self", "error 1:1: `self` cannot be a raw identifier"},
      {"'r#_", "error 1:1: `_` cannot be a raw lifetime"},
      {"foo\"x\"", "error 1:1: prefix `foo` is unknown"},
      {"f(x]", "error 1:4: mismatched closing delimiter: `]`"},
      {"a\n )", "error 2:2: unexpected closing delimiter: `)`"},
      {"{ (\n", "error 1:3: unclosed delimiter: `(`"},
      {"a ` b", "error 1:3: unknown start of token: `"},
      {"é \\", "error 1:3: unknown start of token: \\"},
      {"x \x01", "error 1:3: unknown start of token: \\u{1}"},
      {"x\n  \u00a0", "error 2:3: unknown start of token: \\u{a0}"},
      {"x \xff y", "error 1:3: stream did not contain valid UTF-8"},
      {"\"\xe9\"", "error 1:2: stream did not contain valid UTF-8"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(lexed(c.text), c.error) << c.text;
}

// The UTF-8 check and the indentation after a line feed go eight or
// thirty-two bytes at a time: a byte that ends the run must be found
// wherever it falls in a word, and near the end of the text.
TEST(Lexer, WordAtATimeScansStopAtTheirByte) {
  for (std::size_t k = 0; k < 66; ++k) {
    const std::string col = std::to_string(k + 1);
    const std::string pad(k, ' ');
    EXPECT_EQ(lexed(std::string(k, 'x') + "\xff" + std::string(20, 'y')),
              "error 1:" + col + ": stream did not contain valid UTF-8")
        << k;
    EXPECT_EQ(lexed("a\n" + pad + "`"), "error 2:" + col + ": unknown start of token: `") << k;
    EXPECT_EQ(lexed("a\n" + pad + "`        b"), "error 2:" + col + ": unknown start of token: `") << k;
    EXPECT_EQ(lexed("a\n" + pad + "\t" + pad + "` b c d e f g h"),
              "error 2:" + std::to_string(2 * k + 2) + ": unknown start of token: `")
        << k;
  }
}

// The fast run finds an identifier's end eight bytes at a time: each byte
// value, at each place in a word, must end it or not as the dispatch's byte
// loop does (the text ends far enough away for whole words to be read).
TEST(Lexer, IdentifierEndsAtEveryByteAsTheDispatchEndsIt) {
  LexOptions dispatch;
  dispatch.dispatch_only = true;
  for (std::size_t k = 1; k <= 20; ++k) {
    std::string word = "a";
    for (std::size_t i = 1; i < k; ++i) word += "Z_9q"[i % 4];
    for (int b = 1; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const std::string text = "(" + word + c + "x)" + std::string(24, ' ');
      const std::string fast = lexed(text);
      EXPECT_EQ(fast, lexed(text, dispatch)) << k << " " << b;
      if (std::isalnum(b) || c == '_') {
        EXPECT_EQ(fast, "(" + word + c + "x )") << k << " " << b;
      }
    }
  }
}

TEST(Lexer, SourceFileStripsBomAndShebang) {
  LexOptions file;
  file.source_file = true;
  SpanTable spans;
  EXPECT_EQ(dump("\xEF\xBB\xBF"
                 "fn x",
                 spans, file),
            (std::vector<std::string>{"ident fn 1:1", "ident x 1:4"}));
  EXPECT_EQ(dump("#!/usr/bin/env run\nfn", spans, file), (std::vector<std::string>{"ident fn 2:1"}));
  EXPECT_EQ(dump("\xEF\xBB\xBF#!/bin/sh [x]\n x", spans, file), (std::vector<std::string>{"ident x 2:2"}));
  EXPECT_EQ(dump("#!", spans, file), (std::vector<std::string>{}));
  // `#!` followed by `[` (after whitespace and plain comments) is an inner attribute
  EXPECT_EQ(lexed("#![allow(x)]", file), "#! [allow (x ) ]");
  EXPECT_EQ(lexed("#! // c\n /* c */ [x]", file), "#! [x ]");
  // a doc comment is a token, so what precedes it is a shebang
  EXPECT_EQ(lexed("#! /// d\n[x]", file), "[x ]");
  // only at the very start, and only for whole files
  EXPECT_EQ(lexed(" #!x", file), "#! x");
  EXPECT_EQ(lexed("#!x"), "#! x");
  EXPECT_EQ(lexed("\xEF\xBB\xBF"
                  "x"),
            "error 1:1: unknown start of token: \\u{feff}");
}

TEST(Lexer, DeepNestingMillionGroups) {
  const std::size_t depth = 1000000;
  std::string text(depth, '(');
  text += "x";
  text.append(depth, ')');
  SpanTable spans;
  auto r = lex(text, spans);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 2 * depth + 1);
  EXPECT_EQ((*r)[0].offset, 2 * depth);
  text.pop_back();
  SpanTable spans2;
  auto e = lex(text, spans2);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "unclosed delimiter: `(`");
  EXPECT_EQ(line_col(text, spans2, e.error().span), "1:1");
}

TEST(Lexer, EveryPrefixOfTrickyInputIsHandled) {
  // Truncating inside every construct must give a token stream or an error,
  // never a read past the end (the sanitizer builds check the reads).
  const std::string text =
      "r##\"a\"#\"## b'\\x7f' '\\u{1F600}' c\"\\u{e9}\" 0x1f_u8 1.0e-3 /** d */ /*! /* */ */ 'r#a é\u2028 #! "
      "a.bc \"s\"; \"t\"u \"v; w\"";
  for (std::size_t n = 0; n <= text.size(); ++n) {
    // An allocation of exactly n bytes, so that a read past it is caught.
    std::unique_ptr<char[]> copy(new char[n ? n : 1]);
    std::memcpy(copy.get(), text.data(), n);
    SpanTable spans;
    auto r = lex(std::string_view(copy.get(), n), spans);
    if (!r) {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

// Each token as kind, text and byte range.
std::string ranges(const TokenStream& s, const SpanTable& spans) {
  std::string out;
  for (const Token& t : s.entries()) {
    out += std::to_string(static_cast<int>(t.kind)) + " " + std::string(t.text) + " " +
           std::to_string(spans[t.span].byte_begin) + "-" + std::to_string(spans[t.span].byte_end) + "\n";
  }
  return out;
}

// Lexes text in pieces of at least min_tokens entries, handing the lexer a
// growing prefix, step bytes more each time, in a new buffer each time (so
// the text moves, and a view left behind is a read of freed memory).
std::string lexed_in_pieces(const std::string& text, std::size_t min_tokens, std::size_t step) {
  std::string out;
  LexOptions file;
  file.source_file = true;
  std::size_t held = 0;
  std::unique_ptr<char[]> buffer;
  const auto grow = [&] {
    held = std::min(text.size(), held + step);
    buffer.reset(new char[held ? held : 1]);
    std::memcpy(buffer.get(), text.data(), held);
  };
  grow();
  for (std::size_t from = 0; from < text.size();) {
    SpanTable spans;
    PieceLexer lexer(from, min_tokens, spans, file);
    PieceLexer::Status status;
    while ((status = lexer.lex(std::string_view(buffer.get(), held), held == text.size())) ==
           PieceLexer::Status::NeedsMore)
      grow();
    if (status == PieceLexer::Status::Failed) {
      const ExpansionError e = lexer.error();
      return out + "error " + line_col(text, spans, e.span) + ": " + std::string(e.message);
    }
    out += ranges(lexer.take(), spans);
    from = lexer.end();
  }
  return out;
}

// A reader may hold a long group open itself: the pieces inside it stop at
// its closing delimiter, and a piece grown too long is cut before the
// outermost group it still has open.
TEST(Lexer, PiecesInsideAGroupAndPiecesCutShort) {
  LexOptions inside;
  inside.inside_group = true;
  inside.group = Delimiter::Parenthesis;
  const std::string padding(40, ' ');
  struct Case {
    std::string text;
    LexOptions options;
    bool final;
    std::string expected;  // end, and the open groups or the error
  };
  const std::vector<Case> cases = {
      {"a; b { c } ) d", inside, true, "stops at 11"},
      {"a ] b", inside, true, "error: mismatched closing delimiter: `]`"},
      {"a ) b", {}, true, "error: unexpected closing delimiter: `)`"},
      {"x y { z ( w" + padding + "v", {}, false, "cut at 4, open 4 8"},
      // After its last token: where the lexer goes on (after the spaces).
      {"x y z" + padding + "v", {}, false, "cut at 45, open"},
      // A string's bytes are checked when the piece ends.
      {"x \"\xff\" { y" + padding + "v", {}, false, "error: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SpanTable spans;
    PieceLexer lexer(0, 1000, spans, c.options);
    PieceLexer::Status status = lexer.lex(c.text, c.final);
    std::string got;
    std::vector<std::size_t> open;
    if (status == PieceLexer::Status::NeedsMore) {
      bool opens = false;
      const std::size_t at = lexer.cut_point(opens);
      status = lexer.cut(open);
      got = "cut at " + std::to_string(at) + ", open";
      EXPECT_TRUE(status != PieceLexer::Status::Done || (at == lexer.end() && opens == !open.empty()));
    } else if (status == PieceLexer::Status::Done && lexer.at_group_end()) {
      got = "stops at " + std::to_string(lexer.end());
    }
    for (std::size_t o : open) got += " " + std::to_string(o);
    if (status == PieceLexer::Status::Failed) got = "error: " + std::string(lexer.error().message);
    EXPECT_EQ(got, c.expected) << c.text;
    // What a piece holds ends where it stops.
    if (status == PieceLexer::Status::Done) {
      const TokenStream tokens = lexer.take();
      for (const Token& t : tokens.entries()) EXPECT_LE(spans[t.span].byte_end, lexer.end()) << c.text;
    }
  }
}

TEST(Lexer, PiecesOfAGrowingTextAreLexedAsTheWholeText) {
  const std::string code =
      "#!/bin/sh\n/// doc \u00e9\nfn f<'a>(x: &'a str) -> &'a str { x }\n"
      "const S: &str = r#\"a \" b\"#; /* c /* d */ */ static B: &[u8] = b\"\\x7f\";\n"
      "mod m { fn g() { let v = [(1.5e3, 'c', 0x_1f_u8), (2.0, '\\'', 7)]; v.len() >>= 2; } }\n"
      "struct caf\u00e9; // tail\n";
  // Runs of plain tokens are lexed apart from the rest, within a room of
  // entries checked once, and only up to a last byte that no word or space
  // runs past: a run longer than its room, and a tail of words and spaces
  // too long to look back over.
  std::string dense = "fn d() { (";
  for (int i = 0; i < 300; ++i) dense += "x,";
  dense += ") }\n";
  std::string prose = "// ";
  for (int i = 0; i < 260; ++i) prose += i % 9 ? "word " : "\n   ";
  const std::vector<std::string> texts = {code,
                                          code + "fn h() { \"open",
                                          code + "fn h() { (",
                                          code + "x ` y",
                                          code + "'ab'",
                                          code + "/* open",
                                          code + dense,
                                          code + dense + prose,
                                          code + "fn p() { " + prose};
  for (const std::string& text : texts) {
    SpanTable spans;
    LexOptions file;
    file.source_file = true;
    auto whole = lex(text, spans, file);
    const std::string expected = whole ? ranges(*whole, spans)
                                       : "error " + line_col(text, spans, whole.error().span) + ": " +
                                             std::string(whole.error().message);
    for (std::size_t min_tokens : {1, 3, 1000}) {
      for (std::size_t step : {1, 7, 64, 4096}) {
        const std::string got = lexed_in_pieces(text, min_tokens, step);
        if (whole) {
          EXPECT_EQ(got, expected) << "min_tokens " << min_tokens << ", step " << step;
        } else {
          // The pieces before the one that holds the error come first.
          EXPECT_TRUE(got.size() >= expected.size() && got.ends_with(expected))
              << got << "\nmin_tokens " << min_tokens << ", step " << step;
        }
      }
    }
  }
}

// LexStats tell which way a text was lexed: the differential checks of the
// fast run against the dispatch rest on it.
TEST(Lexer, StatsTellWhetherTheFastRunLexed) {
  const std::string_view text = "fn f(x: u8) -> u8 { x + 1 }";
  struct Way {
    const char* name;
    bool dispatch_only;
    bool use_fixed_span;
    bool runs;
  };
  const Way ways[] = {{"fast", false, false, true},
                      {"dispatch only", true, false, false},
                      {"fixed span", false, true, false}};
  for (const Way& way : ways) {
    LexStats stats;
    LexOptions options;
    options.dispatch_only = way.dispatch_only;
    options.use_fixed_span = way.use_fixed_span;
    options.stats = &stats;
    SpanTable spans;
    auto r = lex(text, spans, options);
    ASSERT_TRUE(r.ok()) << way.name;
    EXPECT_EQ(stats.entries, r->size()) << way.name;
    if (way.runs) {
      // All but the text's last token, which a run leaves to the dispatch
      // so that its scans need no check against the end.
      EXPECT_GE(stats.run_entries + 1, stats.entries) << way.name;
      EXPECT_LE(stats.run_entries, stats.entries) << way.name;
    } else {
      EXPECT_EQ(stats.run_entries, 0u) << way.name;
    }
  }
}

// Pieces add to the same stats, each once it is done, however often it was
// fed more text.
TEST(Lexer, StatsAddUpOverPieces) {
  const std::string text = "fn f(x: u8) -> u8 { x + 1 }\nfn g() { f(2); }\n";
  for (bool dispatch_only : {false, true}) {
    LexStats stats;
    LexOptions options;
    options.dispatch_only = dispatch_only;
    options.stats = &stats;
    std::size_t entries = 0;
    for (std::size_t from = 0; from < text.size();) {
      SpanTable spans;
      PieceLexer piece(from, 1, spans, options);
      PieceLexer::Status status = PieceLexer::Status::NeedsMore;
      for (std::size_t read = from; status == PieceLexer::Status::NeedsMore;) {
        read = read + 5 < text.size() ? read + 5 : text.size();
        status = piece.lex(std::string_view(text).substr(0, read), read == text.size());
      }
      ASSERT_EQ(status, PieceLexer::Status::Done);
      entries += piece.take().size();
      from = piece.end();
    }
    EXPECT_EQ(stats.entries, entries) << dispatch_only;
    if (dispatch_only) {
      EXPECT_EQ(stats.run_entries, 0u);
    } else {
      EXPECT_GT(2 * stats.run_entries, stats.entries);
    }
  }
}

}  // namespace
}  // namespace wembic

// Printing back: the input's tokens in order, with punctuation spaced per
// grammar operator (every character but the last joint), lifetimes joint,
// macro arguments exactly as written. The fixtures show spacing in the
// compact source form: a joint character touches the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/parse.h"
#include "tests/unit/token_text.h"

namespace wembic::syntax {
namespace {

std::string printed(const std::string& body) {
  const std::string src = "fn f() { " + body + " }";
  SpanTable spans;
  TokenStream in = test::lex_or_die(src, spans);
  auto r = parse_fn_item(in, spans);
  if (!r) return "error: " + std::string(r.error().message);
  TokenStream out;
  print_fn_item(in, *r, out);
  std::string s = test::source_form(out);
  // Keep only the body's contents.
  const std::string prefix = "fn f () {";
  if (s.compare(0, prefix.size(), prefix) == 0) s = s.substr(prefix.size());
  if (!s.empty() && s.back() == '}') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(SyntaxPrint, SpacingPerOperator) {
  struct Case {
    const char* body;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"let v: Vec<Vec<u8>> = x;", "let v : Vec < Vec < u8 > > = x ;"},
      {"let v: Vec<Vec<Vec<u8>>>= x;", "let v : Vec < Vec < Vec < u8 > > > = x ;"},
      {"a >>= b;", "a >>= b ;"},
      {"a <<= b >> c << d;", "a <<= b >> c << d ;"},
      {"x<-1;", "x < - 1 ;"},
      {"a=-1;", "a = - 1 ;"},
      {"a==-1&&b!=!c||d<=e;", "a == - 1 && b != ! c || d <= e ;"},
      {"a+=1;a-=1;a*=1;a/=1;a%=1;a^=1;a&=1;a|=1;",
       "a += 1 ; a -= 1 ; a *= 1 ; a /= 1 ; a %= 1 ; a ^= 1 ; a &= 1 ; a |= 1 ;"},
      {"&&x;", "& & x ;"},
      {"&&&x;", "& & & x ;"},
      {"let &&x = y;", "let & & x = y ;"},
      {"let _: &&u8;", "let _ : & & u8 ;"},
      {"||x;", "|| x ;"},
      {"|x|x;", "| x | x ;"},
      {"a..=b; ..c; d..;", "a ..= b ; .. c ; d .. ;"},
      {"match x { 0..=9 => {} _ => {} }", "match x {0 ..= 9 => {} _ => {} }"},
      {"a::b::<c>::d();", "a :: b :: < c > :: d () ;"},
      {"<T as Tr>::f();", "< T as Tr > :: f () ;"},
      {"let _: <<T as A>::B as C>::D;", "let _ : < < T as A > :: B as C > :: D ;"},
      {"let _: fn()->u8;", "let _ : fn () -> u8 ;"},
      {"'a: loop { break 'a; }", "'a : loop {break 'a ; }"},
      {"let _: &'a u8;", "let _ : & 'a u8 ;"},
      {"m!(a+=-b >>= 'c);", "m ! (a +=- b >>= 'c ) ;"},
      {"m!{a:::b};", "m ! {a ::: b } ;"},
      {"#[a(b::c)] x;", "# [a (b :: c ) ] x ;"},
      {"x?.y;", "x ? . y ;"},
      {"match x { A=>1, }", "match x {A => 1 , }"},
      {"let S{a,..}=s;", "let S {a , .. } = s ;"},
      {"x.0.1;", "x . 0.1 ;"},
      {"*x=!y;", "* x = ! y ;"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.body), c.out) << c.body;
}

TEST(SyntaxPrint, KeepsSpansSourcesAndGroups) {
  const std::string src = "#[a] pub fn f<T>(x: Vec<Vec<u8>>) -> u8 where T: X { m!(a>>b); 1 }";
  SpanTable spans;
  TokenStream in = test::lex_or_die(src, spans);
  for (std::size_t i = 0; i < in.size(); ++i) in[i].source = static_cast<std::uint32_t>(100 + i);
  auto r = parse_fn_item(in, spans);
  ASSERT_TRUE(r.ok()) << r.error().message;
  TokenStream out;
  out.push_ident("before", kCallSite);  // printing appends to what is there
  print_fn_item(in, *r, out);
  ASSERT_EQ(out.size(), in.size() + 1);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Token& a = in[i];
    const Token& b = out[i + 1];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.span, b.span);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.delimiter, b.delimiter);
  }
}

// A fragment that rustc hands over in an invisible group keeps its meaning
// only when it comes back as the very group it was, so its inside keeps the
// input's spacing; the rest of the body is spaced per operator as usual.
TEST(SyntaxPrint, InvisibleGroupKeepsItsSpacing) {
  const std::string src = "fn f() { let v: Vec<Vec<u8>> = x; let n = (g::<Vec<u8>>() + &&b) * 2; }";
  SpanTable spans;
  TokenStream in = test::lex_or_die(src, spans);
  // The parenthesis group after `=` stands for a `$e:expr` fragment.
  std::size_t group = 0;
  for (std::size_t i = 1; i < in.size() && !group; ++i)
    if (in[i].is_group() && in[i - 1].is_punct('=') && in[i].delimiter == Delimiter::Parenthesis) group = i;
  ASSERT_NE(group, 0u);
  in[group].delimiter = Delimiter::None;
  in[group + in[group].offset].delimiter = Delimiter::None;
  auto r = parse_fn_item(in, spans);
  ASSERT_TRUE(r.ok()) << r.error().message;
  TokenStream out;
  print_fn_item(in, *r, out);
  EXPECT_EQ(test::source_form(out),
            "fn f () {let v : Vec < Vec < u8 > > = x ; let n = «g ::< Vec < u8 >> () + && b » * 2 ; }");
}

}  // namespace
}  // namespace wembic::syntax

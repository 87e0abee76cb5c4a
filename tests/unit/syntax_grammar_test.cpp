// The Rust grammar, area by area: items that must parse (each also printed
// back and compared token by token), and items that must not, with the
// parser's message and the line:column it blames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/ident.h"
#include "syntax/parse.h"
#include "syntax/parser.h"
#include "tests/support/invisible_groups.h"
#include "tests/unit/token_text.h"

namespace wembic::syntax {
namespace {

using test::line_col;

// "ok" or "message @line:col".
std::string parse_outcome(const std::string& src) {
  // One span table serves the whole run. lex fills it, and the parser and line_col read it, so a
  // span in a token or an error only means something together with this table and the same source
  // text.
  SpanTable spans;
  // The tokens' texts are views into src, so the caller's string has to stay alive and unchanged
  // until the comparison below is done.
  auto lexed = lex(src, spans);
  // A lexer failure gets its own prefix and no position. No entry in the rejected table starts
  // with "lex error", so a source that breaks before parsing cannot be mistaken for the parser
  // error a case expects.
  if (!lexed) return "lex error: " + std::string(lexed.error().message);
  auto r = parse_fn_item(*lexed, spans);
  // Yields the message, then " @" and the place that line_col finds for the error's span. An error
  // that belongs to no token, as when the source simply ends, comes out as "@call-site": `fn`
  // alone gives "expected identifier @call-site".
  if (!r) return std::string(r.error().message) + " @" + line_col(src, spans, r.error().span);
  // Printing back keeps every token, in order, with its span.
  TokenStream out;
  // Printing takes the input stream as well as the parsed item, so the lexed tokens must outlive
  // the parse result. It appends to a fresh stream, which makes index i of both streams
  // comparable.
  print_fn_item(*lexed, *r, out);
  // Must come before the loop. The loop is bounded by out.size() but also indexes the input
  // stream, so equal sizes are what keep both accesses in range. It also catches dropped or
  // doubled tokens, which a loop over the shorter stream would miss at the end.
  if (out.size() != lexed->size()) return "printed size differs";
  // Stops at the first difference and reports its index, counted from 0. One lost token shifts all
  // that follow it, so the first index is the useful one.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Token& a = (*lexed)[i];
    const Token& b = out[i];
    // Comparing text alone would let a token pass that was rebuilt with the right spelling but
    // another source position. The span check catches that, while offset and delimiter show
    // whether the group structure survived the trip through the parsed form.
    if (a.kind != b.kind || a.text != b.text || a.span != b.span || a.offset != b.offset ||
        a.delimiter != b.delimiter)
      return "printed token " + std::to_string(i) + " differs";
  }
  return "ok";
}

std::string in_body(const std::string& stmts) {
  return "fn f() {\n" + stmts + "\n}";
}

// A named set of sources that must all parse. The name only serves failure output, where it tells
// which part of the grammar broke. One case may hold many statements or items; it passes or fails
// as a whole, so a long case says less about which piece was refused unless the reported position
// is read.
struct Area {
  const char* name;
  // Plain pointers are enough here because the cases are string literals, which live for the whole
  // program. A pointer into a temporary std::string would dangle by the time the test reads it.
  std::vector<const char*> cases;
  // The flag holds for the whole area, so complete function items and body statements cannot share
  // one. Only "signatures" sets it to false, because its cases vary the outer `fn` itself; the
  // other areas, "items" included, are tested as content of a function body.
  bool body;  // cases are statements inside `fn f() { ... }`
};

// The table is built on the first call and kept in a static, so the returned reference stays valid
// until the program ends and later calls cost nothing.
const std::vector<Area>& accepted() {
  // Adjacent literals join into one case, which is how a long case spans two lines, as with
  // `super::f();` followed by `crate::f();`. The comma therefore matters: leaving it out between
  // two cases merges them into a single source without any complaint from the compiler.
  static const std::vector<Area> areas = {
      {"signatures",
       {
           "fn f() {}",
           "#[inline] #[doc = \"x\"] pub fn f() {}",
           "/// doc\n#[cfg(test)] pub(crate) fn f() {}",
           "pub(self) fn f() {} ",
           "pub(super) fn f() {}",
           "pub(in crate::a::b) fn f() {}",
           "const fn f() {}",
           "async fn f() {}",
           "unsafe fn f() {}",
           "extern fn f() {}",
           "extern \"C\" fn f() {}",
           "const async unsafe extern \"C-unwind\" fn f() {}",
           "fn f<>() {}",
           "fn f<'a, 'b: 'a + 'static, T: ?Sized + Clone + 'a, const N: usize>() {}",
           "fn f<T = u8, const N: usize = 3, const M: i32 = -1, const K: u8 = { 1 + 2 }>() {}",
           "fn f<#[cfg(x)] T>() {}",
           "fn f<F: for<'a> Fn(&'a u8) -> &'a u8, G: FnMut(), H: FnOnce(u8,) -> ()>() {}",
           "fn f<T: (Clone) + (?Sized) + (for<'a> Tr<'a>)>() {}",
           "fn f() -> impl Sized + use<'a, T> {}",
           "fn f() -> impl Iterator<Item = u8> + Send + 'static {}",
           "fn f() where {}",
           "fn f(x: &'static u8, y: &'_ u8) {}",
           "fn f() where T: Clone, 'a: 'b + 'c, for<'x> &'x T: Tr, Vec<T>: Sized, {}",
           "fn f<T>() -> T where T: Default { T::default() }",
           "fn f(self) {}",
           "fn f(mut self) {}",
           "fn f(&self) {}",
           "fn f(&mut self) {}",
           "fn f(&'a self) {}",
           "fn f(&'a mut self, x: u8) {}",
           "fn f(self: Box<Self>) {}",
           "fn f(mut self: Pin<&mut Self>) {}",
           "fn f((a, b): (u8, u8), [c, d]: [u8; 2], S { e, .. }: S, _: u8, mut g: u8, ref h: u8) {}",
           "fn f(#[attr] x: u8, #[a] #[b] y: u8,) {}",
           "fn f(x: u8) -> ! { loop {} }",
           "fn f(&x: &u8, &mut y: &mut u8) {}",
       },
       false},
      {"types",
       {
           "let _: u8;",
           "let _: ::std::vec::Vec<u8>;",
           "let _: Vec<Vec<u8>>;",
           "let _: Vec<Vec<Vec<u8>>>= Vec::new();",
           "let _: HashMap<K, V,>;",
           "let _: <T as Trait>::Assoc;",
           "let _: <T>::Assoc;",
           "let _: <<T as A>::B as C>::D;",
           "let _: Vec<<T as A>::B>;",
           "let _: &'a mut T;",
           "let _: &&T;",
           "let _: *const T;",
           "let _: *mut *const T;",
           "let _: [u8];",
           "let _: [u8; 4];",
           "let _: [u8; N * 2];",
           "let _: (u8,);",
           "let _: (u8, u16);",
           "let _: ();",
           "let _: (u8);",
           "let _: fn();",
           "let _: fn(u8, x: u16, _: u32) -> u8;",
           "let _: unsafe extern \"C\" fn(*const u8, ...) -> i32;",
           "let _: for<'a> fn(&'a u8) -> &'a u8;",
           "let _: extern fn();",
           "let _: Box<dyn Fn(u8) -> u8 + Send + 'static>;",
           "let _: Box<dyn for<'a> Tr<'a>>;",
           "let _: &dyn Tr;",
           "let _: &(dyn Tr + Send);",
           "let _: Box<Tr + Send>;",
           "let _: Box<for<'a> Fn(&'a u8)>;",
           "let _: impl Tr;",
           "let _: !;",
           "let _: _;",
           "let _: m!(u8);",
           "let _: Tr<Item = u8, Other: Clone + Send>;",
           "let _: Tr<Item<'a> = u8>;",
           "let _: Foo<'a, 3, -1, { N + 1 }, true, T>;",
           "let _: Self;",
           "let _: self::a::B;",
           "let _: super::A;",
           "let _: crate::A;",
           "let _: A::<u8>::B;",
           "let _: dyn::A;",
       },
       true},
      {"patterns",
       {
           "let x = 1;",
           "let mut x = 1;",
           "let ref mut x = 1;",
           "let x @ 1..=9 = 5;",
           "let _ = 1;",
           "let (a, .., b) = t;",
           "let [a, rest @ .., b] = s;",
           "let S { a, b: c, ref d, mut e, ref mut g, 0: h, .. } = s;",
           "let S(a, _, ..) = s;",
           "let &x = r;",
           "let &mut x = r;",
           "let &&x = r;",
           "let (x) = 1;",
           "let (A | B) = x;",
           "if let A | B = x {} while let | A | B = x {} for A | B in x {}",
           "let <T as Tr>::C = x;",
           "let a::B = x;",
           "let m!() = x;",
           "match x { -1 => {} 1.5 => {} 'a' => {} b\"x\" => {} \"s\" => {} true => {} }",
           "match x { 0..=9 | 10.. => {} ..=5 => {} A..=Z => {} -5..-1 => {} _ => {} }",
           "match x { 0...9 => {} }",
           "match x { | A | B => {} C(..) | D { .. } => {} }",
           "match x { box y => {} }",
           "match x { i32::MIN..=0 => {} <T>::C => {} }",
           "match x { [a, b @ .., c] => {} [..] => {} [] => {} }",
           "match x { (a, (b, c)) if a > b => {} }",
           "match x { S { #[cfg(x)] a, .. } => {} }",
           "match x { Self::A => {} self::B => {} crate::C => {} super::D => {} }",
       },
       true},
      {"statements",
       {
           ";;",
           "let x;",
           "let x: u8;",
           "let x: u8 = 1;",
           "let Some(x) = y else { return; };",
           "let Ok(x) = y() else { panic!() };",
           "#[allow(unused)] let x = 1;",
           "{} {} ()",
           "if a {} b",
           "match x {} - 1",
           "loop {} while a {} for x in y {} unsafe {} 'a: {} x",
           "m! {} m! [] ; m! () ; m!{}.f()",
           "m! {}? ; x",
           "fn g() {} struct S; x",
           "#![allow(unused)] x",
           "x;",
           "x",
           "{ 1 } - 1;",
       },
       true},
      {"expressions",
       {
           "1 + 2 * 3 - 4 / 5 % 6;",
           "a << b >> c & d | e ^ f;",
           "a == b && c != d || e < f && g > h && i <= j && k >= l;",
           "a = b = c;",
           "a += 1; a -= 1; a *= 1; a /= 1; a %= 1; a ^= 1; a &= 1; a |= 1; a <<= 1; a >>= 1;",
           "x < -1;",
           "a..b; a..; ..b; ..; a..=b; ..=b; a + ..2; (..1) == ..2;",
           "x = ..;",
           "-x; !x; *x; &x; &mut x; &&x; &raw const x; &raw mut x; - - !x;",
           "x as u8 as u16; -x as i8; &x as *const u8;",
           "f(); f(a, b,); x.f(); x.f::<u8>(a); x.0; x.0.1; x.a.b; x[0][1]; x?; x.await; x.await?.y;",
           "(); (a); (a,); (a, b); [a, b]; [a; 3]; []; [a,];",
           "S {}; S { a, b: 1, ..c }; S { 0: a }; S { ..Default::default() }; <S>::C { a };",
           "a::b::<c>::d; <T as Tr>::f(); <T>::f(); ::std::mem::drop(x); Self::A; self.a; super::f(); "
           "crate::f();",
           "|| x; |x| x + 1; |x: u8, (a, b): (u8, u8)| -> u8 { x }; move || x; async || x; async move |x| x;",
           "|| || || x;",
           "|&x| x; |_| ();",
           "{ 1 }; unsafe { 1 }; async { 1 }; async move { 1 }; const { 1 };",
           "'a: { break 'a 1; };",
           "if a {} else if b {} else {}",
           "if let Some(x) = y {}",
           "if let Some(x) = y && let Some(z) = x && z > 1 {}",
           "while let Some(x) = y.pop() {}",
           "while a && b {}",
           "'outer: while x { continue 'outer; }",
           "for (a, b) in x.iter() {}",
           "'l: for x in 0..10 { break 'l; }",
           "loop { break; }",
           "loop { break 5; }",
           "match x { A => 1, B => { 2 } C => 3 }",
           "match x { #[cfg(x)] A => {}, B if c => {}, _ => return, }",
           "match x { A => if a {} else {}, B => match y {} }",
           "match x { _ => {}.to_string(), }",
           "return; return x;",
           "let x = || return;",
           "true; false; 'c'; 1u8; 1.5e3; \"s\"; r#\"raw\"#; b'x';",
           "m!(a b c); m![a]; m!{a}; a::m!(x);",
           "x = vec![1, 2, 3];",
           "if a == b {}",
           "if (S { a: 1 }).a {}",
           "match (S {}) {}",
           "for x in (S {}) {}",
           "if x.y(S {}) {}",
           "_ = x;",
           "(a, b) = (b, a);",
           "#[attr] x;",
           "f(#[a] x);",
           "x.0.1.2;",
           "r#match + r#fn;",
           "x.self; x.Self(); x.super; x.crate;",
           "let _: Option<Self: Tr>; a::b::(u8); let _: const Tr;",
           "let f = for<'a> |x: &'a u8| x; let g = const || 1;",
           "try { 1 };",
           "let x = *#[a] y;",
           "async + dyn + try + union + auto + default + raw + safe + macro_rules + await + gen;",
           "union.x; auto(); default::f();",
           "let x = if a { 1 } else { 2 };",
           "let x = match a { _ => 1 } + 1;",
           "let x = loop { break 1 } * 2;",
           "x = 1..{ 2 };",
           "static || x;",
       },
       true},
      {"items",
       {
           "fn g() {} fn h<T>(x: T) -> T where T: Copy { x }",
           "async fn g() {} const fn h() {} unsafe fn i() {} extern \"C\" fn j() {}",
           "struct A; struct B(u8, pub u16); struct C { a: u8, pub b: u16, pub(crate) c: u32 }",
           "struct D<T: Clone, const N: usize = 1> where T: Copy { t: [T; N] }",
           "struct E<T>(T) where T: Copy;",
           "struct F(pub (u8, u8));",
           "enum G { A, B(u8), C { x: u8 }, D = 5, #[cfg(x)] E, }",
           "enum H<T> where T: Copy { A(T) }",
           "union U { a: u8, b: u16 }",
           "union U<T: Copy> { a: T }",
           "trait T: Clone + 'static { fn a(&self); fn b(&self) {} const C: u8; const D: u8 = 1; type E: "
           "Clone; type F = u8; m!(); }",
           "unsafe trait T {} auto trait U {} unsafe auto trait V {}",
           "trait T { fn f(u8, &u16, Vec<u8>); fn g(self: Box<Self>); }",
           "trait A = B + C;",
           "impl A {} impl<T> A<T> {} impl<T: Clone> Tr for A<T> where T: Copy { fn f() {} }",
           "unsafe impl Send for A {} impl !Send for B {} impl<T> !Sync for C<T> {}",
           "impl<T> Tr for T {} impl Tr for dyn A {} impl<'a> Tr for &'a u8 {} impl Tr for [u8] {}",
           "impl ! {}",
           "impl <T as Tr>::A {}",
           "impl A { pub fn f(&self) -> u8 { 1 } pub const C: u8 = 1; type T = u8; default fn g() {} }",
           "mod m; mod n { fn f() {} } mod o { #![allow(unused)] }",
           "use a; use a::b; use a::b::*; use a::{b, c::{d, e}, self}; use ::a; use a as b; use a::b as _; "
           "use {a, b};",
           "use self::a; use super::a; use crate::a;",
           "extern crate a; extern crate b as c; extern crate self as d;",
           "extern { fn f(); } extern \"C\" { fn g(x: u8, ...); static X: u8; static mut Y: u8; type T; }",
           "unsafe extern \"C\" { safe fn f(); unsafe fn g(); pub safe static X: u8; unsafe static Y: u8; }",
           "extern \"C\" { fn printf(fmt: *const u8, args: ...) -> i32; }",
           "const C: u8 = 1; const _: () = (); static S: u8 = 1; static mut T: u8 = 1;",
           "type A = u8; type B<T> = Vec<T>; type C<T> where T: Copy = T;",
           "macro_rules! m { () => {}; ($x:expr) => { $x }; } macro_rules! n ( () => () ); macro_rules! o [ "
           "() => () ];",
           "m! {} m!(); a::b! [];",
           "pub fn g() {} pub(crate) struct S;",
           "mod m { safe static S: u8 = 1; safe fn f() {} } unsafe auto trait W {} r#union::m!(); "
           "union::f();",
           "#[derive(Debug)] struct S { #[serde(skip)] a: u8 }",
           "#[unsafe(no_mangle)] extern \"C\" fn g() {}",
           "struct S { a: u8 = 1 }",
       },
       true},
      // Float-looking field access: `0.` after a `.` is an index and a dot.
      // And syntax behind feature gates, which the compiler's parser takes.
      {"gated syntax and tuple indices",
       {
           "t.0. clone(); t.0.1; t.0 .1;",
           "gen { yield 1; }; async gen { yield 1; }; gen move {}; async gen move {};",
           "let mut ref x = 1; let (mut ref mut y, ref z) = p; let S { mut ref a } = s;",
           "super let x = 1;",
           "x.match { _ => 1 }; x.use;",
           "do yeet 1; do yeet;",
           "builtin # offset_of(S, f);",
           "let _: unsafe<'a> &'a u8;",
           "match x { Some(y if y > 0) => {} _ => {} }",
           "gen fn g() {} async gen fn h() {} const gen unsafe extern \"C\" fn i() {} mod m { gen safe fn "
           "j() {} }",
           "macro m($x:expr) { $x } macro n { () => {} } pub(crate) macro o() {}",
           "const trait T {} const unsafe auto trait U {} const impl T for S {} pub impl(in a::b) const "
           "trait V {}",
           "fn g<T: [const] Tr + ~const Tr + const async Tr>(_: &dyn [const] Tr, _: impl [ const ] Tr) {}",
           "trait T { type const N: usize; } impl S { type const N<T>: usize = 3 where T: C; }",
           "fn g<F: Foo<N = 3, M = -1, K = { 1 + 2 }, L = const { 4 }>>() {} let _: Foo<const { 3 }>;",
           "let _ = &pin mut x; let _: &'a pin const T; let &pin mut y = z; impl S { fn f(&'a pin mut self) "
           "{} }",
           "let _ = use || x; let _ = async use |y| y; let _ = const static async move || 1; x.yield;",
           "for await x in y {} fn g<T: Tr<method(..): Send>>() where T::method(..): Send {}",
           "let builtin # deref(x | y) = b; let _ = builtin # offset_of(S, a.0.1,) + builtin # "
           "type_ascribe(x, u8);",
           "let _ = try bikeshed Option<u8> { 1 }; try bikeshed T {} - 1;",
           "reuse a::f; reuse <S as Tr>::f as g { x } reuse Tr::* { self.0 } reuse Tr::{a, b as c, self,};",
           "reuse impl<T> Tr for S<T>; impl Tr for S { reuse Tr::f; } reuse::f(); reuse = 1; reuse!();",
           "final fn f() {} trait T { final const C: u8 = 1; final safe fn g() {} } final impl Tr for S {}",
           "let _ = move(x) + 1; move(&y);",
       },
       true},
      // Stable syntax at the edges: constraints on items with arguments,
      // bare trait objects that start as a bound does, `if let` guards.
      {"stable edges",
       {
           "let _: Foo<Item::<T>: Bound, Item::<u8> = u8, Item::(T): Bound, Item(T) -> U: B, Self: Copy>;",
           "let _: Box<(?Sized) + Copy + (for<'a> Tr<'a>)>; let _: &?Sized; let _: Box<(A::B<T>) + C>;",
           "match x { () if let Foo {} = Foo {} => {} }",
           "static use || {}; const move || {}; use || x;",
           "pub safe fn g() {} unsafe impl Tr for S {} let mut ref mut x = 1;",
       },
       true},
  };
  return areas;
}

// Feeds each case through parse_outcome, so "ok" means more than accepted: the parsed item also
// printed back to the same tokens. A construct that the parser takes but loses a token of, such as
// a trailing comma or an attribute, fails here with "printed size differs".
TEST(SyntaxGrammar, AcceptsEachArea) {
  for (const Area& area : accepted()) {
    for (const char* c : area.cases) {
      const std::string src = area.body ? in_body(c) : std::string(c);
      // An EXPECT, not an ASSERT, so that one bad case does not hide the rest. The output shows
      // the bare case without the function put around it; for a body case, subtract one from the
      // reported line to find the spot.
      EXPECT_EQ(parse_outcome(src), "ok") << area.name << ": " << c;
    }
  }
}

// A source that must fail, with the one outcome allowed. Unlike the cases of an Area, src is never
// wrapped: it is the complete input, and columns count from its own first character.
struct Rejected {
  const char* src;
  // The exact text that parse_outcome returns, message and position together. Rewording a parser
  // message or blaming a different token breaks the entry, even if the source is still refused.
  const char* outcome;
};

// Positions follow a pattern. A token that does not fit is blamed itself: in `fn f() { a b }` the
// `b` stands in column 12, hence @1:12. When the tokens of a group run out, the group's opening
// delimiter is blamed: `fn f() { let x = 1 }` lacks its `;` and gives @1:8, the column of `{`.
// When the input itself runs out there is no group to point at, and the outcome is @call-site, as
// for `fn f()`.
TEST(SyntaxGrammar, RejectsWithMessageAndPosition) {
  // Many entries mirror an accepted form and mark the border between the two. `if (S { a: 1 }).a
  // {}` parses, but in `fn f() { if S { a: 1 } {} }` the condition ends at `S` and the brace opens
  // the block; `a` then starts a statement, and the `:` in column 18 stands where a `;` is wanted.
  // Likewise `let (A | B) = x;` parses, while the bare `let A | B = x;` stops at the `|` in column
  // 16. When changing one side of such a pair, check the other too.
  const std::vector<Rejected> cases = {
      // The item itself.
      {"struct S;", "expected `fn` @1:1"},
      {"pub struct S;", "expected `fn` @1:5"},
      {"#[a] pub(crate) const unsafe extern \"C\" struct S;", "expected `fn` @1:41"},
      {"", "expected `fn` @call-site"},
      {"#[a]", "expected `fn` @call-site"},
      {"fn", "expected identifier @call-site"},
      {"fn 1() {}", "expected identifier @1:4"},
      {"fn match() {}", "expected identifier @1:4"},
      {"fn f {}", "expected one of `(`, `<` @1:6"},
      {"fn f<T> {}", "expected `(` @1:9"},
      {"fn f()", "expected one of `->`, `where`, `{` @call-site"},
      {"fn f();", "expected one of `->`, `where`, `{` @1:7"},
      {"fn f() -> u8;", "expected one of `where`, `{` @1:13"},
      {"fn f() {} x", "unexpected token @1:11"},
      {"fn f() {} fn g() {}", "unexpected token @1:11"},
      {"fn f(x) {}", "expected `:` @1:5"},
      {"fn f(u8) {}", "expected `:` @1:5"},
      {"fn f(x: u8, ...) {}", "expected pattern @1:13"},
      {"fn f(...) {}", "expected pattern @1:6"},
      {"fn f(x: u8 y: u8) {}", "unexpected token @1:12"},
      {"fn f<T, U() {}", "expected one of `,`, `>` @1:10"},
      {"fn f<1>() {}", "expected one of lifetime, identifier, `const`, `>` @1:6"},
      {"fn f() where T {}", "expected `:` @1:16"},
      // Bodies.
      {"fn f() { let }", "expected pattern @1:8"},
      {"fn f() { let x = 1 }", "expected `;` @1:8"},
      {"fn f() { let x = }", "expected expression @1:8"},
      {"fn f() { a b }", "expected `;` @1:12"},
      {"fn f() { x = 1 y = 2 }", "expected `;` @1:16"},
      {"fn f() { 1 + }", "expected expression @1:8"},
      {"fn f() { (1 2) }", "unexpected token @1:13"},
      {"fn f() { f(1 2) }", "unexpected token @1:14"},
      {"fn f() { if x { } else x }", "expected `{` @1:24"},
      {"fn f() { if S { a: 1 } {} }", "expected `;` @1:18"},
      {"fn f() { a < b < c; }", "comparison operators cannot be chained @1:16"},
      {"fn f() { a == b == c; }", "comparison operators cannot be chained @1:17"},
      {"fn f() { a..b..c; }", "expected `;` @1:14"},
      {"fn f() { let x = let y = 1; }", "expected expression, found `let` statement @1:18"},
      {"fn f() { if (let x = y) {} }", "expected expression, found `let` statement @1:14"},
      {"fn f() { let Some(x) = if a { b } else { c } else { return }; }",
       "right curly brace `}` before `else` in a `let...else` statement not allowed @1:46"},
      {"fn f() { match x { A => 1 B => 2 } }", "expected one of `,`, `}` @1:27"},
      {"fn f() { match x { A 1 } }", "expected `=>` @1:22"},
      {"fn f(x: <T as Tr>A) {}", "expected `::` @1:18"},
      {"fn f() { x. }", "expected identifier @1:8"},
      {"fn f() { x.match }", "expected identifier @1:12"},
      {"fn f() { |x| -> u8 x }", "expected `{` @1:20"},
      {"fn f() { for x y {} }", "expected `in` @1:16"},
      {"fn f() { 'a: x }", "expected one of `loop`, `while`, `for`, `{` @1:14"},
      {"fn f() { ..= }", "expected expression @1:8"},
      {"fn f() { let x: = 1; }", "expected type @1:17"},
      {"fn f() { let x: Vec<u8 = 1; }", "expected one of `,`, `>` @1:27"},
      {"fn f() { let x: &'a = 1; }", "expected type @1:21"},
      {"fn f() { let x: *u8; }", "expected one of `const`, `mut` @1:18"},
      {"fn f() { let x: impl; }", "at least one trait must be specified @1:21"},
      {"fn f() { struct; }", "expected identifier @1:16"},
      {"fn f() { impl A }", "expected `{` @1:8"},
      {"fn f() { use a::; }", "expected identifier @1:17"},
      {"fn f() { mod m }", "expected `{` @1:8"},
      {"fn f() { extern crate; }", "expected identifier @1:22"},
      {"fn f() { enum E { 1 } }", "expected identifier @1:19"},
      {"fn f() { trait T { 1 } }", "expected item @1:20"},
      {"fn f() { x! }", "expected one of `(`, `[`, `{` @1:8"},
      {"fn f() { #[a] }", "expected expression @1:8"},
      {"fn f() { #[a b] x; }", "unexpected token @1:14"},
      {"fn f() { let [a b] = x; }", "unexpected token @1:17"},
      {"fn f() { let S { a b } = x; }", "unexpected token @1:20"},
      {"fn f() { let A | B = x; }", "expected `;` @1:16"},
      {"fn f() { let &1..=2 = x; }", "expected `;` @1:16"},
      {"fn f(&self, self) {}", "expected `:` @1:5"},
      {"fn f() { impl A { struct S; } }", "expected item @1:19"},
      {"fn f() { trait A { use a; } }", "expected item @1:20"},
      {"fn f() { extern { const X: u8; } }", "expected item @1:19"},
      {"fn f() { if let A = b || c {} }", "`||` operators are not supported in let chain conditions @1:23"},
      {"fn f() { if a || let A = b {} }", "expected expression, found `let` statement @1:18"},
      {"fn f() { x.0u8; }", "expected identifier @1:12"},
      {"fn f() { self.0. . write(); }", "unexpected token @1:18"},
      {"fn f() { x.0. ; }", "expected identifier @1:15"},
      {"fn f(x: &'mut u8) {}", "expected type @1:10"},
      {"fn f() { let _: T<a::b: C>; }", "expected one of `,`, `>` @1:23"},
      {"fn f() { g::(self); }", "expected type @1:14"},
      {"fn f() { let _: Box<const Tr>; }", "expected type @1:21"},
      // Forms rustc's parser rejects.
      {"fn f() { fn g() where for<'a> {} }", "expected type @1:31"},
      {"fn f() { fn g() where for<'a> 'a: 'b {} }", "expected type @1:31"},
      {"fn f() { fn g<T: for<> ?Sized + const !Tr>() {} }",
       "a `?` or `!` bound takes no binder and no other modifier @1:24"},
      {"fn f() { fn g<T: [const] ?Tr>() {} }",
       "a `?` or `!` bound takes no binder and no other modifier @1:26"},
      {"fn f() { let S { #[cfg(any())] .. } = s; }", "expected identifier @1:32"},
      {"fn f() { S { #[a] ..b }; }", "expected identifier @1:19"},
      {"fn f() { static async || {}; }", "expected `:` @1:23"},
      {"fn f() { const async || {}; }", "expected `:` @1:22"},
      {"fn f() { builtin # asm(x); }", "unknown `builtin #` construct @1:20"},
      {"fn f() { builtin # r#offset_of(S, a); }", "expected identifier @1:20"},
      {"fn f() { builtin # offset_of(S, a[0]); }", "unexpected token @1:34"},
      {"fn f() { let builtin # offset_of(x) = y; }", "unknown `builtin #` construct @1:24"},
      {"fn f() { unsafe impl<T> Foo<T> {} }", "inherent impls cannot be unsafe @1:25"},
      {"fn f() { let mut mut x = 1; }", "`mut` on a binding may not be repeated @1:18"},
      {"fn f(mut ref mut mut x: u8) {}", "`mut` on a binding may not be repeated @1:18"},
      {"fn f() { let _: Box<(dyn Tr) + Send>; }", "expected a path on the left-hand side of `+` @1:30"},
      {"fn f() { let _: Box<(<T as A>::B) + Send>; }", "expected a path on the left-hand side of `+` @1:35"},
      {"fn f() { let _: 'a; }", "expected type @1:17"},
      {"fn f() { let _: Foo<N = 'a>; }", "expected type @1:25"},
      {"fn f() { safe static S: u8 = 1; }", "expected `;` @1:15"},
      {"fn f() { mod m { const safe fn g() {} } }", "expected `:` @1:29"},
      {"fn f() { unsafe gen fn g() {} }", "expected expression @1:10"},
      {"fn f() { x.use(); }", "incorrect use of `use` @1:15"},
      {"fn f() { trait T { macro m() {} } }", "expected item @1:20"},
      {"fn f() { macro m() (); }", "expected `{` @1:20"},
      {"fn f() { pub impl(a) trait T {} }", "incorrect `impl` restriction @1:19"},
      {"fn f() { impl(crate) trait T = U; }", "incorrect `impl` restriction @1:30"},
      {"fn f() { fn g() where T::m(..) -> u8: Send {} }", "expected `:` @1:32"},
      {"fn f() { reuse Tr::{a::b}; }", "unexpected token @1:22"},
      {"fn f() { reuse Tr::f as _; }", "expected identifier @1:25"},
      {"fn f() { final struct S; }", "expected expression @1:10"},
      {"fn f() { let _ = move(x, y) || x; }", "unexpected token @1:24"},
      // The handler's qualifiers are `const`, `async`, `unsafe` and the ABI.
      {"safe fn f() {}", "expected `fn` @1:1"},
      {"pub async safe extern \"C\" fn f() {}", "expected `fn` @1:11"},
      {"gen fn f() {}", "expected `fn` @1:1"},
  };
  // The comparison is by content, since parse_outcome returns a std::string. The outer item is
  // held to stricter rules than items in a body: `safe fn f() {}` is refused here at 1:1, while
  // `pub safe fn g() {}` is accepted as a statement above. In `pub async safe extern "C" fn f()
  // {}` the first two words are consumed, so the blame falls on `safe` in column 11.
  for (const Rejected& c : cases) EXPECT_EQ(parse_outcome(c.src), c.outcome) << c.src;
}

}  // namespace
}  // namespace wembic::syntax

namespace wembic::syntax {
namespace {

// The 48 reserved words, and words that are not: contextual keywords, raw
// identifiers, near misses.
TEST(SyntaxGrammar, ReservedWords) {
  // Order carries the meaning: the reserved words fill indexes 0 to 47, ending with `yield`, and
  // those that must not count as reserved start at index 48 with `async`. A new reserved word goes
  // before `async` and raises the 48 in the check below. That `async`, `dyn` and `try` are on the
  // second side fits the accepted case that adds them up as plain operands. `Fn` and `selff` guard
  // against a match that ignores case or looks at a prefix only.
  const char* words[] = {
      "_",      "abstract", "as",      "become", "box",     "break",  "const", "continue", "crate", "do",
      "else",   "enum",     "extern",  "false",  "final",   "fn",     "for",   "if",       "impl",  "in",
      "let",    "loop",     "macro",   "match",  "mod",     "move",   "mut",   "override", "priv",  "pub",
      "ref",    "return",   "Self",    "self",   "static",  "struct", "super", "trait",    "true",  "type",
      "typeof", "unsafe",   "unsized", "use",    "virtual", "where",  "while", "yield",    "async", "await",
      "dyn",    "try",      "gen",     "union",  "r#fn",    "x",      "_x",    "selff",    "Fn",    "",
  };
  // The index decides the expected answer, so a word moved across the boundary fails in either
  // direction. For `yield`, i is 47 and the function must return true; for `async`, i is 48 and it
  // must return false.
  for (std::size_t i = 0; i < std::size(words); ++i)
    EXPECT_EQ(is_reserved_word(words[i]), i < 48) << words[i];
}

}  // namespace
}  // namespace wembic::syntax

namespace wembic::syntax {
namespace {

// Parses body statements in which `$[...]` stands for a group with invisible delimiters, the form
// a macro_rules fragment takes when passed on to another macro. It returns "ok" or the bare
// message: unlike parse_outcome it gives no position and does not print the item back, so the
// expectations below carry no "@line:col".
std::string fragment_outcome(const std::string& body) {
  SpanTable spans;
  const std::string src = "fn f() { " + body + " }";  // the tokens view it
  auto lexed = lex(src, spans);
  if (!lexed) return "lex error";
  // The rewrite has to sit between lexing and parsing. Invisible delimiters have no spelling in
  // source text, so the lexer sees only an ordinary `$` and a bracket group, and the parser must
  // be given the rewritten stream instead of the lexed one.
  const TokenStream input = test::with_invisible_groups(*lexed);
  auto r = parse_fn_item(input, spans);
  // The conditional needs a std::string on one side, as the message is converted explicitly and
  // "ok" then follows to the same type.
  return r ? "ok" : std::string(r.error().message);
}

// What each fragment kind looks like where rustc takes it (the rustc suite
// checks the same through macro_rules!; here under the sanitizers).
TEST(SyntaxGrammar, InvisibleGroupsByShape) {
  // Covers fragments such as lifetimes, literals, visibilities, paths, blocks, types, statements
  // and items, in the places where the parser looks for them. Some are valid only because of the
  // group: `g::<$[N + 1]>()` passes a sum as a const argument, which needs braces when written out
  // by hand. `$[] struct T;` is an empty visibility, what `$v:vis` gives when it matched nothing.
  // Success shows that the parser accepts the shape, not which tree it builds, so the grouping of
  // `$[1 + 2] * $[x].f()` is not checked here.
  const char* accepted[] = {
      "let t: &$['static] str = x;",
      "fn g<$['a], T: $['a]>(x: &$['a] T) -> Box<dyn Fn() + $['a]> {}",
      "$['l]: loop { break $['l]; continue $['l]; }",
      "match n { -$[1] => {} -$[5]..=-$[1] => {} ..$[2] => {} .. $[N] => {} $[a::B] { x } => {} }",
      "$[pub] struct S; $[] struct T; $[pub(crate)] use a::b;",
      "g::<$[3]>(); g::<$[N + 1]>(); g::<$[u8]>(); g::<$[{ 3 }]>();",
      "let _ = const $[{ 1 }]; let _ = async $[{}]; let _ = async move $[{}];",
      "$[std::println]!(); #[$[cfg](x)] fn g() {} #[$[allow(unused)]] fn h() {}",
      "extern $[\"C\"] fn g() {} extern $[\"C\"] {} impl S { $[pub fn f() {}] }",
      "$[let q = 1]; $[fn g() {}] let _ = $[1 + 2] * $[x].f() + $[-1].abs();",
      "fn g<T>() where T: Copy, $[{}] let $[x] = |$[y]: u8| $[p] { a: 1 };",
      "use $[std::fmt]; use $[std]::{io, fmt::Write}; use $[std::io]::*; $[m!(1);] $[m! {}] $[m!(2)].f();",
  };
  // Each string holds several uses, and a failure prints only the message and the whole string. To
  // find the piece that broke, split the string or compare the message with what each position
  // expects.
  for (const char* c : accepted) EXPECT_EQ(fragment_outcome(c), "ok") << c;
  // An empty group is a visibility only, and a visibility wants an item.
  EXPECT_EQ(fragment_outcome("let _ = $[];"), "expected expression");
  // The counterpart of `$[pub] struct S;` above. Once the group is taken as a visibility, the
  // parser is committed to an item and does not fall back to reading `x;` as an expression
  // statement, so the message names an item.
  EXPECT_EQ(fragment_outcome("$[pub] x;"), "expected item");
  // A path fragment in a `use` cannot be extended by another segment. After the group and `::`
  // only a glob or a braced list may follow, which is why `$[std::io]::*` and `$[std]::{io,
  // fmt::Write}` are accepted above and a plain `Write` is not.
  EXPECT_EQ(fragment_outcome("use $[std::fmt]::Write;"), "expected one of `*`, `{`");
  // A `$t:ty` before `+` in parentheses is what it holds: a path, or not.
  EXPECT_EQ(fragment_outcome("let _: Box<($[Tr]) + Send>;"), "ok");
  // Looking through the group finds `dyn Tr`, which is no bare path, so the outcome is the same as
  // for the handwritten `Box<(dyn Tr) + Send>` in the rejected table. Treating the group as an
  // opaque type would lose the difference from the `$[Tr]` case just before.
  EXPECT_EQ(fragment_outcome("let _: Box<($[dyn Tr]) + Send>;"),
            "expected a path on the left-hand side of `+`");
}

}  // namespace
}  // namespace wembic::syntax

// The signature tree: qualifier tokens, parameter kinds, types down to path
// segments and generic arguments, ranges whose element spans are right, and
// invisible groups as `$t:ty` and `$vis:vis` hand them to a proc macro.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "syntax/parse.h"
#include "tests/support/invisible_groups.h"
#include "tests/unit/token_text.h"

namespace wembic::syntax {
namespace {

using test::line_col;

// The tokens refer to characters in text, so the source must stay in place as long as the tokens
// are read. Holding source, spans, tokens and result together gives them one lifetime, and the
// tests can turn any index in fn back into its token.
struct Parsed {
  std::string text;
  SpanTable spans;
  TokenStream tokens;
  ParsedFn fn;
};

// Returns a heap object so that text never changes address: moving a short std::string can
// relocate its characters and leave the tokens dangling. For the same reason the string is moved
// into the struct first and lexed from there. A parse error is thrown, which ends the calling test
// before it reads a missing result.
std::unique_ptr<Parsed> parse_ok(std::string text) {
  auto p = std::make_unique<Parsed>();
  p->text = std::move(text);
  p->tokens = test::lex_or_die(p->text, p->spans);
  auto r = parse_fn_item(p->tokens, p->spans);
  if (!r) throw std::runtime_error("parse failed: " + std::string(r.error().message));
  p->fn = std::move(*r);
  return p;
}

std::string text_at(const Parsed& p, std::uint32_t i) {
  if (i == kNoToken) return "<none>";
  return std::string(p.tokens[i].text);
}

// line:column of a range's element span.
std::string where(const Parsed& p, TokenRange r) {
  // A range is a half-open pair of token indices. The cursor starts at r.begin but may run to the
  // end of the stream, while base + r.end separately marks where the element stops.
  const Token* base = p.tokens.entries().data();
  return line_col(p.text, p.spans,
                  element_span(Cursor(base + r.begin, base + p.tokens.size()), base + r.end, p.spans));
}

// The generics range starts at the opening angle bracket, column 44, and not at the first
// parameter in column 45. The lifetime, the type and the const parameter each add one to the
// count, giving 3.
TEST(SyntaxTree, QualifiersAndTheirTokens) {
  auto p = parse_ok("#[a] pub const async unsafe extern \"C\" fn f<'a, T, const N: u8>() where T: X {}");
  const FnItem& f = p->fn.item;
  EXPECT_EQ(text_at(*p, f.const_kw), "const");
  EXPECT_EQ(text_at(*p, f.async_kw), "async");
  EXPECT_EQ(text_at(*p, f.unsafe_kw), "unsafe");
  EXPECT_EQ(text_at(*p, f.extern_kw), "extern");
  EXPECT_EQ(text_at(*p, f.abi_name), "\"C\"");
  EXPECT_EQ(text_at(*p, f.fn_kw), "fn");
  EXPECT_EQ(text_at(*p, f.name), "f");
  EXPECT_EQ(f.generic_param_count, 3u);
  EXPECT_TRUE(f.has_where);
  EXPECT_EQ(text_at(*p, f.where_kw), "where");
  EXPECT_EQ(where(*p, f.attrs), "1:1");
  EXPECT_EQ(where(*p, f.vis), "1:6");
  EXPECT_EQ(where(*p, f.generics), "1:44");
  EXPECT_TRUE(p->tokens[f.params_group].is_group(Delimiter::Parenthesis));
  EXPECT_TRUE(p->tokens[f.body].is_group(Delimiter::Brace));
  EXPECT_EQ(f.variadic, kNoToken);

  // Empty angle brackets still leave a non-empty generics range, because it covers the brackets
  // themselves. The range therefore tells `g<>` from `g`, which a parameter count of 0 cannot.
  auto q = parse_ok("fn g<>() {}");
  EXPECT_EQ(q->fn.item.const_kw, kNoToken);
  EXPECT_EQ(q->fn.item.extern_kw, kNoToken);
  EXPECT_EQ(q->fn.item.generic_param_count, 0u);
  EXPECT_FALSE(q->fn.item.generics.empty());
  EXPECT_FALSE(q->fn.item.has_where);
  EXPECT_FALSE(q->fn.item.has_output);

  // Both optional parts are present but bare: extern without an ABI string leaves abi_name at
  // kNoToken, and where without predicates still sets has_where.
  auto w = parse_ok("extern fn h() where {}");
  EXPECT_EQ(text_at(*w, w->fn.item.extern_kw), "extern");
  EXPECT_EQ(w->fn.item.abi_name, kNoToken);
  EXPECT_TRUE(w->fn.item.has_where);
}

// A receiver written with an explicit type is an ordinary Typed argument whose pattern is `self`
// or `mut self`. The shorthand forms get their own kinds, and neither a lifetime nor `mut` changes
// which one.
TEST(SyntaxTree, ParameterKinds) {
  struct Case {
    const char* receiver;
    FnArg::Kind kind;
  };
  const Case receivers[] = {
      {"&self", FnArg::Kind::SelfRef},         {"&mut self", FnArg::Kind::SelfRef},
      {"&'a self", FnArg::Kind::SelfRef},      {"&'a mut self", FnArg::Kind::SelfRef},
      {"self", FnArg::Kind::SelfValue},        {"mut self", FnArg::Kind::SelfValue},
      {"self: Box<Self>", FnArg::Kind::Typed}, {"mut self: Pin<&mut Self>", FnArg::Kind::Typed},
  };
  // The text "fn f(" takes five columns, so each receiver begins at column 6. The second parameter
  // checks that parsing resumes properly after the comma.
  for (const Case& c : receivers) {
    auto p = parse_ok(std::string("fn f(") + c.receiver + ", x: u8) {}");
    ASSERT_EQ(p->fn.item.params.size(), 2u) << c.receiver;
    const FnArg& arg = p->fn.item.params[0];
    EXPECT_EQ(arg.kind, c.kind) << c.receiver;
    EXPECT_EQ(where(*p, arg.range), "1:6") << c.receiver;
    if (c.kind == FnArg::Kind::Typed) {
      EXPECT_EQ(where(*p, arg.pat), "1:6");
      ASSERT_EQ(arg.type.size(), 1u);
      EXPECT_EQ(arg.type[0].kind, Type::Kind::Path);
    }
  }

  // The trailing comma adds no third parameter. The attribute fills columns 6 to 9, so the first
  // argument and its pattern both begin at the parenthesis in column 11.
  auto p = parse_ok("fn f(#[a] (x, y): (u8, u8), z: String,) {}");
  const auto& ps = p->fn.item.params;
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].kind, FnArg::Kind::Typed);
  EXPECT_EQ(where(*p, ps[0].range), "1:11");  // attributes are not part of the argument
  EXPECT_EQ(where(*p, ps[0].pat), "1:11");
  EXPECT_EQ(ps[0].type[0].kind, Type::Kind::Tuple);
  EXPECT_EQ(ps[0].type[0].elems.size(), 2u);
  EXPECT_EQ(where(*p, ps[1].range), "1:29");
  EXPECT_EQ(where(*p, ps[1].type[0].range), "1:32");
}

TEST(SyntaxTree, TypesDownToGenericArguments) {
  // Types nest through vectors: a path segment holds its generic arguments, and an argument of
  // kind Type holds one type. Sizes are asserted before indexing, since an ASSERT stops the test
  // where an EXPECT would go on to read past the end.
  auto p = parse_ok(
      "fn f(a: std::vec::Vec<u8>, b: &'a mut [u8; 4], c: <T as Tr>::Out) -> ::alloc::string::String {}");
  const auto& ps = p->fn.item.params;
  const Type& a = ps[0].type[0];
  ASSERT_EQ(a.kind, Type::Kind::Path);
  ASSERT_EQ(a.path.segments.size(), 3u);
  const PathSegment& vec = a.path.segments[2];
  EXPECT_EQ(text_at(*p, vec.ident), "Vec");
  EXPECT_EQ(vec.args, PathSegment::Args::AngleBracketed);
  ASSERT_EQ(vec.angle_args.size(), 1u);
  EXPECT_EQ(vec.angle_args[0].kind, GenericArgument::Kind::Type);
  ASSERT_EQ(vec.angle_args[0].type.size(), 1u);
  const Type& u8 = vec.angle_args[0].type[0];
  EXPECT_EQ(u8.kind, Type::Kind::Path);
  EXPECT_EQ(text_at(*p, u8.path.segments[0].ident), "u8");
  // The argument range includes the opening angle bracket at column 22, while the segment's own
  // range starts at its name in column 19.
  EXPECT_EQ(where(*p, vec.args_range), "1:22");
  EXPECT_EQ(where(*p, vec.range), "1:19");

  // For a reference, elems[0] is the type referred to; for an array it is the element type. `&'a
  // mut [u8; 4]` is thus walked as Reference, Array, Path.
  const Type& b = ps[1].type[0];
  EXPECT_EQ(b.kind, Type::Kind::Reference);
  ASSERT_EQ(b.elems.size(), 1u);
  EXPECT_EQ(b.elems[0].kind, Type::Kind::Array);
  EXPECT_EQ(b.elems[0].elems[0].kind, Type::Kind::Path);

  // The qualified part `<T as Tr>` is kept in qself, starting at its angle bracket. The path's
  // segments hold just what follows it, so there is one segment, Out.
  const Type& c = ps[2].type[0];
  EXPECT_EQ(c.kind, Type::Kind::Path);
  EXPECT_FALSE(c.qself.empty());
  EXPECT_EQ(where(*p, c.qself), "1:51");
  ASSERT_EQ(c.path.segments.size(), 1u);
  EXPECT_EQ(text_at(*p, c.path.segments[0].ident), "Out");

  ASSERT_TRUE(p->fn.item.has_output);
  const Type& out = p->fn.item.output[0];
  EXPECT_TRUE(out.path.leading_colon);
  EXPECT_EQ(text_at(*p, out.path.segments.back().ident), "String");
  // Each punctuation character is a token of its own, so the arrow is recorded by the index of its
  // first half, the minus.
  EXPECT_EQ(text_at(*p, p->fn.item.arrow), "-");
}

// The close pairs matter most here: `(u8,)` is a tuple but `(u8)` is a parenthesized type, and `Tr
// + Send` is a trait object even without `dyn`, while a lone `String` stays a path.
TEST(SyntaxTree, TypeKinds) {
  struct Case {
    const char* ty;
    Type::Kind kind;
  };
  const Case cases[] = {
      {"[u8]", Type::Kind::Slice},
      {"[u8; 3]", Type::Kind::Array},
      {"*const u8", Type::Kind::Ptr},
      {"&u8", Type::Kind::Reference},
      {"fn(u8) -> u8", Type::Kind::BareFn},
      {"!", Type::Kind::Never},
      {"()", Type::Kind::Tuple},
      {"(u8,)", Type::Kind::Tuple},
      {"(u8)", Type::Kind::Paren},
      {"String", Type::Kind::Path},
      {"dyn Tr + Send", Type::Kind::TraitObject},
      {"impl Tr", Type::Kind::ImplTrait},
      {"_", Type::Kind::Infer},
      {"m!()", Type::Kind::Macro},
      {"Tr + Send", Type::Kind::TraitObject},
  };
  // The prefix "fn f() -> " is ten characters long, so every return type must start at column 11,
  // whatever its first token is.
  for (const Case& c : cases) {
    auto p = parse_ok(std::string("fn f() -> ") + c.ty + " {}");
    EXPECT_EQ(p->fn.item.output[0].kind, c.kind) << c.ty;
    EXPECT_EQ(where(*p, p->fn.item.output[0].range), "1:11") << c.ty;
  }
}

TEST(SyntaxTree, GenericArgumentKinds) {
  // `Item = u8` and `Other: Tr` both begin with an identifier, as a type does, so the token after
  // it decides between Binding, Constraint and Type. A literal, a braced block and a negated
  // literal all count as Const.
  auto p = parse_ok("fn f(x: T<'a, u8, Item = u8, Other: Tr, 3, { N }, -1>) {}");
  const auto& args = p->fn.item.params[0].type[0].path.segments[0].angle_args;
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0].kind, GenericArgument::Kind::Lifetime);
  EXPECT_EQ(args[1].kind, GenericArgument::Kind::Type);
  EXPECT_EQ(args[2].kind, GenericArgument::Kind::Binding);
  EXPECT_EQ(args[3].kind, GenericArgument::Kind::Constraint);
  EXPECT_EQ(args[4].kind, GenericArgument::Kind::Const);
  EXPECT_EQ(args[5].kind, GenericArgument::Kind::Const);
  EXPECT_EQ(args[6].kind, GenericArgument::Kind::Const);
  // A binding's range begins at its name, column 19, and not at the type after the equals sign.
  EXPECT_EQ(where(*p, args[2].range), "1:19");

  // The `>` inside `->` must not be taken as the end of Box's argument list; the whole `dyn Fn(u8)
  // -> u16` is one argument.
  auto q = parse_ok("fn f(g: Box<dyn Fn(u8) -> u16>) {}");
  const Type& inner = q->fn.item.params[0].type[0].path.segments[0].angle_args[0].type[0];
  EXPECT_EQ(inner.kind, Type::Kind::TraitObject);
}

// Streams built by hand the way a macro_rules expansion arrives: `$t:ty` as
// an invisible group around the type, `$vis:vis` as an (empty) invisible group.
TEST(SyntaxTree, InvisibleGroups) {
  SpanTable spans;
  // Turns a 1-based column into a one-byte, zero-based half-open range: column 4 becomes bytes 3
  // to 4. Longer tokens get one byte too, as only their starting position is given.
  auto span = [&](std::uint32_t col) {
    SpanInfo info;
    info.location = Location::Located;
    info.byte_begin = col - 1;
    info.byte_end = col;
    return spans.add(info);
  };
  TokenStream s;
  // open_group returns the index of the opening entry, which close_group needs to pair the two.
  // Even an empty group takes two entries, here 0 and 1. Groups must be closed innermost first.
  const std::size_t vis = s.open_group(Delimiter::None, kCallSite);
  s.close_group(vis);
  s.push_ident("fn", span(1));
  s.push_ident("f", span(4));
  const std::size_t params = s.open_group(Delimiter::Parenthesis, span(5));
  s.push_ident("x", span(6));
  s.push_punct(':', Spacing::Alone, span(7));
  s.push_ident("Vec", span(9));
  s.push_punct('<', Spacing::Alone, span(12));
  const std::size_t t = s.open_group(Delimiter::None, span(13));
  s.push_ident("u8", span(13));
  s.close_group(t);
  s.push_punct('>', Spacing::Alone, span(15));
  s.close_group(params);
  // Joint spacing ties the minus to the following `>`, so that the two tokens read as an arrow.
  s.push_punct('-', Spacing::Joint, span(17));
  s.push_punct('>', Spacing::Alone, span(18));
  const std::size_t ret = s.open_group(Delimiter::None, span(20));
  s.push_ident("String", span(20));
  s.close_group(ret);
  const std::size_t body = s.open_group(Delimiter::Brace, span(27));
  // The receiver of `.len()` is wrapped as an expression fragment, so the body also has to accept
  // a method call on an invisible group.
  const std::size_t e = s.open_group(Delimiter::None, span(28));
  s.push_ident("x", span(28));
  s.close_group(e);
  s.push_punct('.', Spacing::Alone, span(29));
  s.push_ident("len", span(30));
  const std::size_t call = s.open_group(Delimiter::Parenthesis, span(33));
  s.close_group(call);
  s.push_punct(';', Spacing::Alone, span(35));
  s.close_group(body);

  auto r = parse_fn_item(s, spans);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const FnItem& f = r->item;
  // The visibility range covers both entries of the empty group, so it is 0 to 2 although no
  // visibility was written.
  EXPECT_EQ(f.vis.begin, 0u);
  EXPECT_EQ(f.vis.end, 2u);
  const Type& vec = f.params[0].type[0];
  const GenericArgument& arg = vec.path.segments[0].angle_args[0];
  ASSERT_EQ(arg.kind, GenericArgument::Kind::Type);
  // An invisible group becomes a type node of its own, with the wrapped type as its single
  // element. Its group field holds the index of the opening entry, which is how it can be compared
  // with t.
  const Type& group = arg.type[0];
  EXPECT_EQ(group.kind, Type::Kind::Group);
  EXPECT_EQ(group.group, t);
  ASSERT_EQ(group.elems.size(), 1u);
  EXPECT_EQ(group.elems[0].kind, Type::Kind::Path);
  EXPECT_EQ(s[group.elems[0].path.segments[0].ident].text, "u8");
  EXPECT_EQ(f.output[0].kind, Type::Kind::Group);
  // Token indices count group entries as well, so the identifier sits directly after the opening
  // entry at ret.
  EXPECT_EQ(f.output[0].elems[0].path.segments[0].ident, ret + 1);

  // Printed back with the invisible groups where they were.
  TokenStream out;
  print_fn_item(s, *r, out);
  // Equal sizes let indices taken while building the input, such as t and vis, address the
  // matching entries in the output. A mismatch stops the test before those lookups.
  ASSERT_EQ(out.size(), s.size());
  EXPECT_TRUE(out[t].is_group(Delimiter::None));
  EXPECT_TRUE(out[vis].is_group(Delimiter::None));
  EXPECT_EQ(out[t].span, s[t].span);
}

// A lexed source with its `$[ ... ]` invisible groups rebuilt, and what its
// tokens point into.
struct Fragments {
  std::string text;
  SpanTable spans;
  TokenStream lexed;
  TokenStream stream;
};

// Lexing reads the string stored in the struct, since the parameter has already been moved from.
// The lexed stream is kept beside the rebuilt one instead of being dropped on return.
std::unique_ptr<Fragments> with_fragments(std::string text) {
  auto f = std::make_unique<Fragments>();
  f->text = std::move(text);
  f->lexed = test::lex_or_die(f->text, f->spans);
  f->stream = test::with_invisible_groups(f->lexed);
  return f;
}

TEST(SyntaxTree, InvisibleFragments) {
  const char* accepted[] = {
      // $vis:vis matched nothing / matched pub
      "$[] fn f() {}",
      "$[pub] fn f() {}",
      "$[pub(crate)] async fn f() {}",
      // $t:ty in signature and body
      "fn f(x: $[Vec<u8>]) -> $[String] {}",
      "fn f() { let x: Vec<$[u8]> = $[T]::new(); $[T]::f(); }",
      // $b:block as the body and inside
      "fn f() $[{ 1 }]",
      "fn f() { if x $[{}] else $[{}] loop $[{}] unsafe { } }",
      // $e:expr as operand, scrutinee, condition, statement
      "fn f() { $[a + b] * 2; match $[x] { _ => {} } if $[a] {} $[x] }",
      "fn f() { $[if a {} else {}] $[x]; }",
      // $p:path as a struct literal path and a pattern
      "fn f() { let s = $[a::S] { x: 1 }; let $[a::S] { x } = s; }",
      // $pat and $lit
      "fn f() { match x { $[Some(y)] => {} $[1] ..= $[9] => {} } }",
      "fn f() { let x = $[1]; }",
      // $s:stmt, $i:item
      "fn f() { $[let x = 1]; $[x += 1]; $[struct S;] $[#[a] fn g() {}] }",
      // $m:meta, $lt lifetimes stay plain, $abi:literal
      "#[$[inline]] fn f() {}",
      "extern $[\"C\"] fn f() {}",
      // nested
      "fn f() -> $[$[$[u8]]] { $[$[1]] }",
      // the whole item as one $i:item
      "$[#[a] pub fn f(x: String) -> String { x }]",
  };
  for (const char* c : accepted) {
    auto f = with_fragments(c);
    auto r = parse_fn_item(f->stream, f->spans);
    EXPECT_TRUE(r.ok()) << c << ": " << r.error().message;
    // EXPECT_TRUE records a failure without stopping, so this skips reading a result that does not
    // exist and lets the remaining sources run.
    if (!r) continue;
    TokenStream out;
    print_fn_item(f->stream, *r, out);
    // Both entries of an invisible group count towards the size, so losing one group in printing
    // would leave the output two entries short.
    EXPECT_EQ(out.size(), f->stream.size()) << c;
  }

  // The body index looks through the wrapper: it names the brace group inside, not the invisible
  // group around it. The ABI name below likewise points at the literal itself.
  auto body = with_fragments("fn f() $[{ 1 }]");
  auto r = parse_fn_item(body->stream, body->spans);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(body->stream[r->item.body].is_group(Delimiter::Brace));

  auto abi = with_fragments("extern $[\"C\"] fn f() {}");
  auto a = parse_fn_item(abi->stream, abi->spans);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(abi->stream[a->item.abi_name].text, "\"C\"");

  // An invisible group holding two types is no type.
  auto bad = with_fragments("fn f(x: $[u8 u16]) {}");
  auto b = parse_fn_item(bad->stream, bad->spans);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message, "unexpected token");
  // The first type is accepted and the leftover one is reported: `u8` starts at column 11 and
  // `u16` at column 14.
  EXPECT_EQ(line_col(bad->text, bad->spans, b.error().span), "1:14");
}

}  // namespace
}  // namespace wembic::syntax

// The parse stream and the grammar's shared machinery. Internal to syntax/.
//
// The stream is a pair of pointers into the flat token buffer: the current
// entry and the end of the level being read (a group's End entry, or the end
// of the input). Saving and restoring the pair is a fork; entering a group
// narrows the level. Nothing is copied or allocated while parsing a body:
// the only output is the spacing array, written for every operator consumed.
//
// Failures are values: rules return false after recording the first error,
// and every caller passes the false straight up.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"
#include "syntax/parse.h"
#include "syntax/tree.h"

namespace wembic::syntax::detail {

// The compiler's expression restrictions, as bit flags.
enum Restriction : unsigned {
  kNoRestriction = 0,
  kNoStruct = 1u << 0,  // conditions, scrutinees, `for` iterators: `S {` is `S` then a block
  kStmtExpr = 1u << 1,  // statement start: a block-like expression ends the statement
  kAllowLet = 1u << 2,  // `if`/`while` conditions and their `&&` operands
};

// What kind of expression was just parsed, as far as statement boundaries
// care.
enum class ExprEnd : std::uint8_t {
  Other,       // needs `;` to be a statement
  BlockLike,   // if, match, block, unsafe/const block, loop, while, for, labelled block
  BraceMacro,  // `m! { ... }`
};

// The one block-like rule: a statement whose expression is block-like ends
// without `;`, and at statement start such an expression takes no binary
// operator, call or index after it (`.` and `?` still continue it).
inline bool ends_statement(ExprEnd end) {
  return end != ExprEnd::Other;
}

enum class PathStyle : std::uint8_t {
  Expr,  // generic arguments only after `::<`
  Type,  // `<...>` and `(...) -> T` directly after a segment
  Mod,   // no generic arguments at all (use paths, visibilities, attributes)
};

enum class ItemContext : std::uint8_t { Free, Trait, Impl, Foreign };

// Literal comparison with the length known at compile time, so the compiler
// inlines it: keyword tests are the parser's most frequent operation.
template <std::size_t N>
inline bool text_is(std::string_view t, const char (&s)[N]) {
  return t.size() == N - 1 && std::memcmp(t.data(), s, N - 1) == 0;
}

// The reserved words (the same 48 as is_reserved_word), bucketed by length.
inline bool reserved(std::string_view t) {
  switch (t.size()) {
    case 1:
      return t[0] == '_';
    case 2:
      return text_is(t, "as") || text_is(t, "do") || text_is(t, "fn") || text_is(t, "if") || text_is(t, "in");
    case 3:
      return text_is(t, "box") || text_is(t, "for") || text_is(t, "let") || text_is(t, "mod") ||
             text_is(t, "mut") || text_is(t, "pub") || text_is(t, "ref") || text_is(t, "use");
    case 4:
      return text_is(t, "Self") || text_is(t, "else") || text_is(t, "enum") || text_is(t, "impl") ||
             text_is(t, "loop") || text_is(t, "move") || text_is(t, "priv") || text_is(t, "self") ||
             text_is(t, "true") || text_is(t, "type");
    case 5:
      return text_is(t, "break") || text_is(t, "const") || text_is(t, "crate") || text_is(t, "false") ||
             text_is(t, "final") || text_is(t, "macro") || text_is(t, "match") || text_is(t, "super") ||
             text_is(t, "trait") || text_is(t, "where") || text_is(t, "while") || text_is(t, "yield");
    case 6:
      return text_is(t, "become") || text_is(t, "extern") || text_is(t, "return") || text_is(t, "static") ||
             text_is(t, "struct") || text_is(t, "typeof") || text_is(t, "unsafe");
    case 7:
      return text_is(t, "unsized") || text_is(t, "virtual");
    case 8:
      return text_is(t, "abstract") || text_is(t, "continue") || text_is(t, "override");
    default:
      return false;
  }
}

class Parser {
 public:
  Parser(const TokenStream& input, const SpanTable& spans, Spacing* spacing);

  bool failed() const { return failed_; }
  // The first error was raised at the end of the input.
  bool ran_out() const { return ran_out_; }
  ExpansionError take_error() { return std::move(error_); }

  // Top level.
  bool fn_item(FnItem* out);
  bool at_end() const { return p_ == end_; }
  bool fail_unexpected();

  // --- stream ---------------------------------------------------------
  const Token* p_;
  const Token* end_;

  std::uint32_t index(const Token* t) const { return static_cast<std::uint32_t>(t - base_); }
  static const Token* after(const Token* t) {
    return t->kind == TokenKind::Group ? t + t->offset + 1 : t + 1;
  }
  const Token* peek(int k) const {
    const Token* t = p_;
    while (k-- > 0 && t != end_) t = after(t);
    return t;
  }
  template <std::size_t N>
  bool ident_at(const Token* t, const char (&s)[N]) const {
    return t != end_ && t->kind == TokenKind::Ident && text_is(t->text, s);
  }
  bool any_ident_at(const Token* t) const { return t != end_ && t->kind == TokenKind::Ident; }
  bool punct_at(const Token* t, char c) const {
    return t != end_ && t->kind == TokenKind::Punct && t->text[0] == c;
  }
  bool group_at(const Token* t, Delimiter d) const {
    return t != end_ && t->kind == TokenKind::Group && t->delimiter == d;
  }
  bool literal_at(const Token* t) const { return t != end_ && t->kind == TokenKind::Literal; }
  template <std::size_t N>
  bool kw(const char (&s)[N]) const {
    return ident_at(p_, s);
  }
  template <std::size_t N>
  bool kw_at(int k, const char (&s)[N]) const {
    return ident_at(peek(k), s);
  }
  bool group(Delimiter d) const { return group_at(p_, d); }
  bool none_group() const { return group_at(p_, Delimiter::None); }

  // An identifier that is not a reserved word (raw identifiers always are).
  bool is_name(const Token* t) const;
  bool name() const { return is_name(p_); }
  // A lifetime: `'` joint with an identifier.
  // Keywords make no lifetime names, `'static` and `'_` apart.
  bool lifetime_at(const Token* t) const {
    return punct_at(t, '\'') && t + 1 != end_ && t[1].kind == TokenKind::Ident &&
           (!reserved(t[1].text) || t[1].text == "_" || t[1].text == "static");
  }
  bool lifetime() const { return lifetime_at(p_); }

  // Length of the compound operator the compiler glues at t (joint
  // characters folded left to right), 0 when t is no punctuation.
  int glue_len(const Token* t) const;
  bool op_at(const Token* t, std::string_view op) const;
  bool op(std::string_view o) const { return op_at(p_, o); }
  bool split_at(const Token* t, char c) const { return punct_at(t, c); }
  // The first character of whatever operator stands here (`>` of `>>=`).
  bool split(char c) const { return punct_at(p_, c); }

  void advance() { p_ = after(p_); }
  void mark_alone(const Token* t) { spacing_[t - base_] = Spacing::Alone; }
  // Consumes the compound operator `o`; every character but the last joint.
  bool eat_op(std::string_view o) {
    if (!op(o)) return false;
    consume_op(o.size());
    return true;
  }
  void consume_op(std::size_t n) {
    Spacing* s = spacing_ + (p_ - base_);
    for (std::size_t i = 0; i + 1 < n; ++i) s[i] = Spacing::Joint;
    s[n - 1] = Spacing::Alone;
    p_ += n;
  }
  // Consumes the first character of a compound operator, the way the
  // compiler breaks `>>` when closing two generic lists.
  bool eat_split(char c) {
    if (!split(c)) return false;
    consume_op(1);
    return true;
  }
  template <std::size_t N>
  bool eat_kw(const char (&s)[N]) {
    if (!kw(s)) return false;
    ++p_;
    return true;
  }
  void eat_lifetime() {
    spacing_[p_ - base_] = Spacing::Joint;
    p_ += 2;
  }

  // Runs `fn` inside the group under the cursor; the group's contents must be
  // used up ("unexpected token" at what is left). Leaves the cursor after it.
  template <class F>
  bool in_group(F&& fn) {
    const Token* g = p_;
    const Token* saved_end = end_;
    p_ = g + 1;
    end_ = g + g->offset;
    bool ok = fn();
    if (ok && p_ != end_) ok = fail_unexpected();
    p_ = g + g->offset + 1;
    end_ = saved_end;
    return ok;
  }

  // --- errors ---------------------------------------------------------
  SpanId span_here() const;
  bool fail(std::string_view message);
  bool fail_at(const Token* t, std::string_view message);

  // Collects what a decision point looked for, for "expected one of ...".
  struct Expected {
    std::array<std::string_view, 12> names;
    int count = 0;
    void add(std::string_view n) {
      if (count < static_cast<int>(names.size())) names[count++] = n;
    }
  };
  bool fail_expected(const Expected& e);

  // --- depth ----------------------------------------------------------
  struct DepthGuard {
    Parser& p;
    bool ok;
    explicit DepthGuard(Parser& parser) : p(parser), ok(++parser.depth_ <= kMaxDepth) {
      if (!ok) parser.fail("nesting too deep");
    }
    ~DepthGuard() { --p.depth_; }
  };

  // --- shared rules (parse_stream.cpp) ---------------------------------
  bool outer_attrs();
  bool inner_attrs();
  bool attr_body();
  bool visibility();
  bool path(PathStyle style, Path* out, TokenRange* qself);
  bool path_segment(PathStyle style, PathSegment* out, bool first);
  bool generic_args(PathSegment* out);
  bool qself_type(TokenRange* qself);
  bool generic_params(std::uint32_t* count);
  bool generic_params_follow() const;
  bool where_clause();
  bool bounds(bool allow_plus);
  bool bound();
  bool for_binder();
  bool abi_string();
  bool macro_args();

  // --- types (grammar_types.cpp) -----------------------------------------
  bool type(bool allow_plus, Type* out);
  bool type_inner(bool allow_plus, Type* out);
  bool bare_fn_type();
  bool can_begin_type(const Token* t) const;
  bool ret_type(bool allow_plus, Type* out);

  // --- patterns (grammar_patterns.cpp) -------------------------------------
  bool pat_top(bool allow_top_alt);
  bool pat_no_alt(bool allow_range = true);
  bool pat_range_end();
  bool pat_fields();
  bool can_begin_pat(const Token* t) const;

  // --- expressions and statements (grammar_exprs.cpp) ------------------------
  bool expr(unsigned r, ExprEnd* end = nullptr);
  bool assoc(int min_prec, unsigned r, ExprEnd* end);
  bool prefix(unsigned r, ExprEnd* end);
  bool postfix(unsigned r, ExprEnd* end);
  bool can_begin_range_rhs(unsigned r) const;
  int binary_op(int* len) const;
  bool primary(unsigned r, ExprEnd* end);
  bool path_expr(unsigned r, ExprEnd* end);
  bool closure(unsigned r);
  bool if_expr();
  bool match_expr();
  bool cond(unsigned r);
  bool label_expr(ExprEnd* end);
  bool block();
  bool block_ahead() const;
  static bool is_simple_path(const Token* t, const Token* end);
  bool block_contents();
  bool stmt(bool* tail);
  bool let_stmt(bool fragment);
  bool expr_list_in_group();
  bool struct_fields();
  bool can_begin_expr(const Token* t) const;
  bool is_item_start() const;

  // --- items (grammar_items.cpp) --------------------------------------------
  bool item(ItemContext ctx);
  bool item_after_vis(ItemContext ctx, const Token* first);
  bool fn_rest(ItemContext ctx, bool top, FnItem* out);
  bool fn_params(ItemContext ctx, bool top, FnItem* out);
  bool fn_param(ItemContext ctx, bool top, bool first, FnArg* out);
  bool use_tree();
  bool struct_body(bool allow_tuple);
  bool named_fields();
  bool tuple_fields();
  bool items_in_braces(ItemContext ctx);
  bool fn_qualifiers_follow(bool allow_safe) const;

  const Token* base_;
  const Token* top_end_;
  const SpanTable& spans_;
  Spacing* spacing_;
  unsigned depth_ = 0;
  unsigned lets_ = 0;  // `let` expressions parsed so far, to keep `||` out of let chains
  bool failed_ = false;
  bool ran_out_ = false;
  ExpansionError error_;
};

}  // namespace wembic::syntax::detail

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

#include <cstdint>
#include <cstring>

#include "host/result.h"
#include "host/span.h"
#include "host/text_view.h"
#include "host/token.h"
#include "syntax/depth_limit.h"
#include "syntax/messages.h"
#include "syntax/parse.h"
#include "syntax/token_set.h"
#include "syntax/tree.h"

namespace wembic::syntax::detail {

// The compiler's expression restrictions.
class Restrictions {
 public:
  enum Flag : std::uint8_t {
    kNoStruct = 1u << 0,  // conditions, scrutinees, `for` iterators: `S {` is `S` then a block
    kStmtExpr = 1u << 1,  // statement start: a block-like expression ends the statement
    kAllowLet = 1u << 2,  // `if`/`while` conditions and their `&&` operands
  };
  constexpr Restrictions() = default;
  constexpr Restrictions(Flag f) : bits_(f) {}  // NOLINT: a flag is a set of one
  constexpr Restrictions operator|(Restrictions o) const { return Restrictions(bits_ | o.bits_); }
  constexpr Restrictions without(Restrictions o) const { return Restrictions(bits_ & ~o.bits_); }
  constexpr Restrictions only(Restrictions o) const { return Restrictions(bits_ & o.bits_); }
  constexpr bool no_struct() const { return bits_ & kNoStruct; }
  constexpr bool stmt_expr() const { return bits_ & kStmtExpr; }
  constexpr bool allow_let() const { return bits_ & kAllowLet; }

 private:
  constexpr explicit Restrictions(unsigned bits) : bits_(static_cast<std::uint8_t>(bits)) {}
  std::uint8_t bits_ = 0;
};
inline constexpr Restrictions kNoRestriction{};
inline constexpr Restrictions kNoStruct{Restrictions::kNoStruct};
inline constexpr Restrictions kStmtExpr{Restrictions::kStmtExpr};
inline constexpr Restrictions kAllowLet{Restrictions::kAllowLet};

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

// Where an item stands: in a module (or the input), a block, a trait, an
// impl, an `extern` block.
enum class ItemContext : std::uint8_t { Free, Block, Trait, Impl, Foreign };

// What an optional rule found: nothing (and consumed nothing), a whole
// construct, or an error (recorded).
enum class Parsed : std::uint8_t { No, Ok, Failed };

// After `default`: what it may qualify.
inline constexpr TokenSet kDefaultItem = {Tok::Fn,     Tok::Type,  Tok::Const, Tok::Impl,
                                          Tok::Unsafe, Tok::Async, Tok::Extern};
// After `final`: the same, and the qualifiers a function may start with.
inline constexpr TokenSet kFinalItem = kDefaultItem | TokenSet{Tok::Safe, Tok::Gen};

// Pairs the compiler glues into one operator when the first is joint, by
// the characters' kinds (characters without a kind of their own glue with
// nothing).
constexpr bool glues(Tok a, Tok b) {
  switch (a) {
    case Tok::Eq:
      return b == Tok::Eq || b == Tok::Gt;
    case Tok::Lt:
      return b == Tok::Eq || b == Tok::Lt;
    case Tok::Gt:
      return b == Tok::Eq || b == Tok::Gt;
    case Tok::Bang:
      return b == Tok::Eq;
    case Tok::Amp:
      return b == Tok::Amp || b == Tok::Eq;
    case Tok::Pipe:
      return b == Tok::Pipe || b == Tok::Eq;
    case Tok::Minus:
      return b == Tok::Eq || b == Tok::Gt;
    case Tok::Plus:
    case Tok::Star:
    case Tok::Slash:
    case Tok::Percent:
    case Tok::Caret:
      return b == Tok::Eq;
    case Tok::Dot:
      return b == Tok::Dot;
    case Tok::Colon:
      return b == Tok::Colon;
    default:
      return false;
  }
}
// The pairs a third character may extend: `<<=`, `>>=`, `...`, `..=`.
constexpr bool may_extend(Tok a, Tok b) {
  return a == b && (a == Tok::Lt || a == Tok::Gt || a == Tok::Dot);
}

// An operator the grammar tests for, made from its text at compile time:
// the kinds of its characters, and whether it is a pair that no third
// character extends. A few bytes, so that a test keeps it in a register and
// compares kinds in the entries whether or not the compiler inlines it.
class Op {
 public:
  template <std::size_t N>
  consteval Op(const char (&text)[N]) : size_(static_cast<std::uint8_t>(N - 1)) {  // NOLINT: from literals
    static_assert(N >= 2 && N <= 4, "an operator has one to three characters");
    for (std::size_t i = 0; i < size_; ++i) {
      kinds_[i] = punct_kind(text[i]);
      // Only characters of a kind of their own: `'` and others have none.
      if (kinds_[i] == Tok::OtherPunct || kinds_[i] == Tok::Quote) throw "not an operator character";
    }
    pair_ = size_ == 2 && glues(kinds_[0], kinds_[1]) && !may_extend(kinds_[0], kinds_[1]);
    lone_ = size_ == 1;
    for (const char* c = kPunctChars; *c; ++c)
      if (glues(kinds_[0], punct_kind(*c))) lone_ = false;
  }
  std::size_t size() const { return size_; }
  Tok kind(std::size_t i) const { return kinds_[i]; }
  // Two characters that glue and that nothing extends (`::`, `->`, `&&`).
  bool plain_pair() const { return pair_; }
  // One character that nothing glues on to (`,`, `;`, `?`): an operator of
  // one even when joint.
  bool lone() const { return lone_; }

 private:
  Tok kinds_[3] = {};
  std::uint8_t size_ : 6;
  bool pair_ : 1 = false;
  bool lone_ : 1 = false;
};

class Parser {
 public:
  Parser(StreamSlice input, const SpanTable& spans, SpacingDecision* spacing);

  // The first error was raised at the end of the input.
  bool ran_out() const { return ran_out_; }
  // The depth guard refused a level: the parse has failed with its error,
  // whatever a rule made of the failure.
  bool stopped() const { return stopped_; }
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
  // The kind at t, or Close past the end of the level.
  Tok tok_of(const Token* t) const { return t == end_ ? Tok::Close : t->tok; }
  bool tok_at(const Token* t, Tok k) const { return tok_of(t) == k; }
  bool tok_at(const Token* t, TokenSet s) const { return s.contains(tok_of(t)); }
  bool at(Tok k) const { return tok_at(p_, k); }
  bool at(TokenSet s) const { return tok_at(p_, s); }
  bool nth_at(int k, Tok kind) const { return tok_at(peek(k), kind); }
  bool any_ident_at(const Token* t) const { return t != end_ && t->kind == TokenKind::Ident; }
  bool punct_at(const Token* t, char c) const { return t != end_ && is_char(*t, c); }
  // Whether the entry is the punctuation character c. Its kind says so in
  // the entry itself, where the character is behind the text pointer; but
  // `'` (Quote, or Lifetime when it ticks one) and characters outside
  // Rust's punctuation (one OtherPunct for all) have no kind of their own,
  // so those are compared as text. c is a constant wherever this is inlined,
  // so the choice costs nothing.
  static bool is_char(const Token& t, char c) {
    const Tok k = punct_kind(c);
    if (k == Tok::OtherPunct || k == Tok::Quote) return t.kind == TokenKind::Punct && t.text[0] == c;
    return t.tok == k;
  }
  bool group_at(const Token* t, Delimiter d) const {
    return t != end_ && t->kind == TokenKind::Group && t->delimiter == d;
  }
  bool literal_at(const Token* t) const { return t != end_ && t->kind == TokenKind::Literal; }
  bool at_group(Delimiter d) const { return group_at(p_, d); }
  // A block: `{ ... }`, or a `$b:block` fragment holding one.
  bool block_at(const Token* t) const {
    return group_at(t, Delimiter::Brace) ||
           (group_at(t, Delimiter::None) && t->offset > 1 && t[1].kind == TokenKind::Group &&
            t[1].delimiter == Delimiter::Brace && after(t + 1) == t + t->offset);
  }
  bool at_block() const { return block_at(p_); }
  // A `$v:vis` fragment: nothing, `pub`, or `pub(...)`.
  bool vis_fragment_at(const Token* t) const {
    if (!group_at(t, Delimiter::None)) return false;
    const Token* last = t + t->offset;
    if (t + 1 == last) return true;
    if (t[1].tok != Tok::Pub) return false;
    const Token* rest = t + 2;
    return rest == last || (rest->tok == Tok::OpenParen && after(rest) == last);
  }
  bool at_invisible() const { return group_at(p_, Delimiter::None); }
  // `!` and a delimited group after a path: a macro call in a type or a
  // pattern.
  bool at_macro_bang() const {
    return at_op("!") && p_ + 1 != end_ && p_[1].kind == TokenKind::Group &&
           p_[1].delimiter != Delimiter::None;
  }

  // An identifier that is not a reserved word (raw identifiers always are).
  bool is_name(const Token* t) const { return tok_at(t, kName); }
  bool at_name() const { return is_name(p_); }
  // A lifetime: `'` joint with a name that may name one, or a fragment
  // holding one.
  bool lifetime_at(const Token* t) const { return tok_at(t, kLifetime); }
  bool at_lifetime() const { return lifetime_at(p_); }
  // What follows the lifetime at t.
  static const Token* past_lifetime(const Token* t) { return t->kind == TokenKind::Group ? after(t) : t + 2; }
  // Where a type may start.
  bool at_type() const { return at(kTypeFirst) && (!at(Tok::Colon) || at_op("::")); }
  // A literal, `true`, `false`, or a fragment holding one (perhaps negated).
  bool at_literal() const { return at(kLiteral); }

  // Length of the compound operator the compiler glues at t (joint
  // characters folded left to right), 0 when t is no punctuation.
  int glue_len(const Token* t) const;
  // Most tests fail on the first character, and an alone character (or a
  // lone one, joint or not) is an operator of one; a plain pair is its first
  // character joint with its second. The rest is checked out of line.
  bool op_at(const Token* t, Op op) const {
    if (t == end_ || t->tok != op.kind(0)) return false;
    if (op.size() == 1 && (t->spacing != Spacing::Joint || op.lone())) return true;
    if (op.plain_pair()) return t->spacing == Spacing::Joint && t + 1 != end_ && t[1].tok == op.kind(1);
    return op_rest_at(t, op);
  }
  bool op_rest_at(const Token* t, Op op) const;
  bool at_op(Op o) const { return op_at(p_, o); }
  // The first character of whatever operator stands here (`>` of `>>=`).
  bool at_split(char c) const { return punct_at(p_, c); }

  void advance() { p_ = after(p_); }
  // Consumes the compound operator `o`; every character but the last joint.
  bool eat_op(Op o) {
    if (!at_op(o)) return false;
    consume_op(o.size());
    return true;
  }
  void consume_op(std::size_t n) {
    SpacingDecision* s = spacing_ + (p_ - base_);
    for (std::size_t i = 0; i + 1 < n; ++i) s[i] = SpacingDecision::Joint;
    s[n - 1] = SpacingDecision::Alone;
    p_ += n;
  }
  // Consumes the first character of a compound operator, the way the
  // compiler breaks `>>` when closing two generic lists.
  bool eat_split(char c) {
    if (!at_split(c)) return false;
    consume_op(1);
    return true;
  }
  bool eat(Tok k) {
    if (!at(k)) return false;
    advance();
    return true;
  }
  bool eat(TokenSet s) {
    if (!at(s)) return false;
    advance();
    return true;
  }
  // The one way a rule insists on an operator: "expected `o`" otherwise.
  bool expect_op(Op o);
  bool expect(Tok k, TextView message) { return eat(k) || fail(message); }
  // The one way a rule insists on a name: "expected identifier" otherwise.
  bool expect_name() {
    if (!at_name()) return fail(msg::kExpectedIdentifier);
    advance();
    return true;
  }
  // Runs `fn` and, when it fails, forgets the failure: the cursor, the error
  // and the spacing of the entries it went over are as they were, and the
  // answer is No. For the one place the grammar cannot tell from a fragment
  // what it holds. A stop of the depth guard is not forgotten: it ends the
  // whole parse (Failed), since another reading would only fail elsewhere
  // for want of the same stack.
  template <class F>
  Parsed attempt(F&& fn) {
    const Token* saved = p_;
    const Token* saved_end = end_;
    if (fn()) return Parsed::Ok;
    if (stopped_) return Parsed::Failed;
    for (const Token* t = saved; t < p_ && t < saved_end; ++t)
      spacing_[t - base_] = SpacingDecision::AsWritten;
    p_ = saved;
    end_ = saved_end;
    failed_ = false;
    ran_out_ = false;
    error_ = ExpansionError{};
    return Parsed::No;
  }
  // Consumes the lifetime at the cursor (at_lifetime()).
  void eat_lifetime() {
    if (p_->kind == TokenKind::Group) {
      advance();
      return;
    }
    spacing_[p_ - base_] = SpacingDecision::Joint;
    p_ += 2;
  }
  // Consumes a literal (at_literal()), or `-` and a literal.
  bool eat_literal() {
    if (at_literal()) {
      advance();
      return true;
    }
    if (at_op("-") && tok_at(p_ + 1, kLiteral)) {
      consume_op(1);
      advance();
      return true;
    }
    return false;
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
  // Elements separated by `,`, a trailing one allowed, up to the end of the
  // level or a token where no element starts (`stop`).
  template <class F>
  bool comma_list(F&& element, bool (Parser::*stop)() const = nullptr) {
    while (!at_end() && !(stop && (this->*stop)())) {
      if (!element()) return false;
      if (!eat_op(",")) break;
    }
    return true;
  }
  bool at_closing_angle() const { return at_split('>'); }
  bool at_closure_bar() const { return at_split('|'); }
  // Whether the invisible group at t holds what `fits` (a predicate over
  // this parser, positioned at the group's first token) starts with.
  template <class F>
  bool inside(const Token* t, F&& fits) {
    const Token* saved = p_;
    const Token* saved_end = end_;
    p_ = t + 1;
    end_ = t + t->offset;
    const bool ok = fits();
    p_ = saved;
    end_ = saved_end;
    return ok;
  }

  // --- errors ---------------------------------------------------------
  SpanId span_here() const;
  bool fail(TextView message);
  // The depth guard's refusal: final, its error replaces any before it.
  void stop();

  // Collects what a decision point looked for, for "expected one of ...".
  struct Expected {
    static constexpr int kRoom = 12;
    TextView names[kRoom];
    int count = 0;
    void add(TextView n) {
      if (count < kRoom) names[count++] = n;
    }
  };
  bool fail_expected(const Expected& e);

  // --- depth ----------------------------------------------------------
  // One level of a recursion cycle; `ok` is false (and the parse has
  // stopped with the guard's error) when the level is refused. With `level`
  // false it takes none and lets the rule through: for a rule that is a
  // level only where it starts a whole construct.
  struct DepthGuard {
    Parser& p;
    bool counts;
    bool ok;
    explicit DepthGuard(Parser& parser, bool level = true)
        : p(parser), counts(level), ok(!level || parser.depth_.enter()) {
      if (!ok) parser.stop();
    }
    ~DepthGuard() {
      if (counts) p.depth_.leave();
    }
  };

  // --- shared rules (parse_stream.cpp) ---------------------------------
  // Most places have none, which is decided in line.
  bool outer_attrs() { return !punct_at(p_, '#') || outer_attr_list(); }
  bool outer_attr_list();
  bool inner_attrs();
  bool attr_body();
  bool visibility();
  // Most paths are names joined by `::` with nothing after any of them that
  // could give it arguments (`x`, `f` of `f(a)` in an expression,
  // `io::Error::new`, `String` as a type); those are consumed here, without
  // the general rule's tests for a qualified self, a leading `::`, a
  // fragment and each kind of arguments, and their tree is the one the
  // general rule builds. Where anything else follows, the general rule
  // decides.
  bool path(PathStyle style, Path* out, TokenRange* qself) {
    const Token* last = plain_path_last(p_, style);
    if (!last) return full_path(style, out, qself);
    if (out) plain_path_tree(style, last, out);
    eat_plain_path(last);
    return true;
  }
  void plain_path_tree(PathStyle style, const Token* last, Path* out) const;
  // Consumes the plain path from the cursor to its last name.
  void eat_plain_path(const Token* last) {
    // Each `::` between the names is one operator.
    for (const Token* t = p_ + 1; t < last; t += 3) {
      spacing_[t - base_] = SpacingDecision::Joint;
      spacing_[t + 1 - base_] = SpacingDecision::Alone;
    }
    p_ = last + 1;
  }
  // The last name of the plain path at t, or null where the general rule
  // must decide: a `:` that is not `::` and a name, `<` or `(` after a
  // type's segment.
  const Token* plain_path_last(const Token* t, PathStyle style) const {
    if (!segment_word_at(t)) return nullptr;
    for (;;) {
      const Token* next = t + 1;
      if (punct_at(next, ':')) {
        if (!op_at(next, "::") || !segment_word_at(next + 2)) return nullptr;
        t = next + 2;
        continue;
      }
      if (style == PathStyle::Type && (punct_at(next, '<') || group_at(next, Delimiter::Parenthesis)))
        return nullptr;
      return t;
    }
  }
  bool full_path(PathStyle style, Path* out, TokenRange* qself);
  bool path_segment(PathStyle style, PathSegment* out);
  // An identifier a path segment may be: any but the reserved words other
  // than `self`, `Self`, `super`, `crate`.
  bool segment_word_at(const Token* t) const {
    return any_ident_at(t) && (!is_reserved(t->tok) || kPathKeyword.contains(t->tok));
  }
  bool generic_args(PathSegment* out);
  bool generic_arg(GenericArgument* arg);
  bool qself_type(TokenRange* qself);
  bool generic_params(std::uint32_t* count);
  bool at_generic_params() const;
  bool where_clause();
  bool bounds(bool allow_plus);
  bool bound();
  bool trait_bound(bool binder);
  // `[const]`, the maybe-const modifier of a bound.
  bool const_modifier_at(const Token* t) const {
    return group_at(t, Delimiter::Bracket) && t->offset == 2 && t[1].tok == Tok::Const;
  }
  bool for_binder();
  // An ABI string after `extern`, when one stands here (it may not).
  void skip_abi_string();
  bool macro_args();

  // --- types (grammar_types.cpp) -----------------------------------------
  // What a type was, as far as a `+` after it in parentheses cares: the
  // compiler takes `(Tr) + Send` and `(?Sized) + Send` only.
  enum class TypeShape : std::uint8_t { Other, Bound };
  bool type(bool allow_plus, Type* out, TypeShape* shape = nullptr);
  bool type_inner(bool allow_plus, Type* out, TypeShape* shape);
  bool bare_fn_type();
  // `pin` and `mut` or `const` after `&`: a pinned reference or borrow
  // (behind a feature gate).
  bool pinned_at(const Token* t) const {
    return tok_at(t, Tok::Ident) && t->text == "pin" &&
           (tok_at(t + 1, Tok::Mut) || tok_at(t + 1, Tok::Const));
  }
  bool eat_pinned() {
    if (!pinned_at(p_)) return false;
    p_ += 2;
    return true;
  }
  bool ret_type(bool allow_plus, Type* out);

  // --- patterns (grammar_patterns.cpp) -------------------------------------
  bool pat_top(bool allow_top_alt);
  bool pat_no_alt(bool allow_range = true);
  bool pat_range_end();
  bool at_range_pat_end() const;
  bool pat_fields();
  bool binding_mode();

  // --- expressions and statements (grammar_exprs.cpp) ------------------------
  bool expr(Restrictions r, ExprEnd* end = nullptr) { return assoc(0, r, end, true); }
  bool assoc(int min_prec, Restrictions r, ExprEnd* end, bool whole = false);
  bool prefix_range(Restrictions r, ExprEnd* end);
  bool prefix(bool* any);
  bool plain_operand(Restrictions r);
  bool at_opt_operand(Restrictions r) const;
  int binary_op(int* len) const;
  bool field_or_method();
  bool primary(Restrictions r, ExprEnd* end);
  bool fragment_expr(Restrictions r, ExprEnd* end);
  bool at_builtin() const { return tok_at(p_, Tok::Ident) && p_->text == "builtin" && punct_at(p_ + 1, '#'); }
  bool builtin_syntax(bool pattern);
  bool offset_fields();
  bool path_expr(Restrictions r, ExprEnd* end);
  bool closure(Restrictions r);
  bool if_expr();
  bool match_expr();
  bool match_arms();
  bool label_expr(ExprEnd* end);
  bool block();
  // The block a construct insists on: msg::kExpectedOpenBrace otherwise.
  bool expect_block();
  bool block_contents();
  bool stmt(bool* tail);
  bool let_stmt(bool fragment);
  bool expr_list_in_group();
  bool struct_fields();
  bool at_expr(const Token* t) const;

  // --- items (grammar_items.cpp) --------------------------------------------
  bool item(ItemContext ctx);
  Parsed opt_item(ItemContext ctx);
  // Whether an item may start here in a block; a statement asks before it
  // calls opt_item.
  bool at_block_item() const { return at(kBlockItemFirst) || at_reuse(); }
  Parsed item_fragment(ItemContext ctx);
  bool extern_crate();
  bool at_foreign_block() const;
  bool foreign_block();
  bool mod_item();
  bool struct_item();
  bool enum_item();
  bool trait_front_at(const Token* t) const;
  bool trait_item();
  bool impl_restriction();
  bool impl_item();
  bool const_item();
  bool static_item();
  bool type_alias();
  bool macro_item();
  bool delegation();
  // `reuse` and what starts a delegation's path or impl: `reuse::f` and
  // `reuse = 1` are the name's.
  bool at_reuse() const {
    return tok_at(p_, Tok::Ident) && p_->text == "reuse" &&
           (tok_at(p_ + 1, kPathSegment) || tok_at(p_ + 1, Tok::Impl) || punct_at(p_ + 1, '<'));
  }
  bool macro_rules();
  bool fn_rest(ItemContext ctx, bool top, FnItem* out);
  bool fn_params(ItemContext ctx, bool top, FnItem* out);
  bool fn_param(ItemContext ctx, bool top, bool first, FnArg* out);
  bool use_tree();
  bool struct_body(bool allow_tuple);
  bool named_fields();
  bool tuple_fields();
  bool items_in_braces(ItemContext ctx);
  bool at_fn_qualifiers(bool allow_safe) const;

  const Token* base_;
  const Token* top_end_;
  const SpanTable& spans_;
  SpacingDecision* spacing_;
  DepthLimit depth_;
  // The last path segment the general path rule took: its first token and
  // the token after it, so that a generic argument can tell that it was one
  // segment with arguments (a plain one is one word).
  const Token* segment_begin_ = nullptr;
  const Token* segment_end_ = nullptr;
  unsigned lets_ = 0;  // `let` expressions parsed so far, to keep `||` out of let chains
  bool failed_ = false;
  bool ran_out_ = false;
  bool stopped_ = false;
  ExpansionError error_;
};

}  // namespace wembic::syntax::detail

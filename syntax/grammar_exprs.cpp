// Expressions, statements and blocks. Binary operators by precedence
// climbing; prefix operators, postfix chains, `else if` chains and the
// operands of left-associative operators are loops, so only real nesting
// (groups, blocks, closures) recurses.
#include "syntax/parser.h"

namespace wembic::syntax::detail {
namespace {

enum Prec : int {
  kPrecAssign = 1,
  kPrecRange = 2,
  kPrecOr = 3,
  kPrecAnd = 4,
  kPrecCompare = 5,
  kPrecBitOr = 6,
  kPrecBitXor = 7,
  kPrecBitAnd = 8,
  kPrecShift = 9,
  kPrecAdd = 10,
  kPrecMul = 11,
  kPrecCast = 12,
};

// What a binary operator starts with (`!` of `!=`, `.` of `..`); at any
// other token binary_op finds none, and most operands end at one.
constexpr TokenSet kBinaryOpFirst = {Tok::As,    Tok::Eq,      Tok::Lt,   Tok::Gt,    Tok::Pipe,
                                     Tok::Caret, Tok::Amp,     Tok::Plus, Tok::Minus, Tok::Star,
                                     Tok::Slash, Tok::Percent, Tok::Bang, Tok::Dot};

// A tuple index: `0`, or `0.1` when the lexer read two indices as one float
// (the compiler also takes an exponent here); a suffix is no index.
bool is_tuple_index(TextView t) {
  if (t.empty() || t[0] < '0' || t[0] > '9') return false;
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '_' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return false;
  }
  return true;
}

// Names that may open a block expression rather than a path.
constexpr TokenSet kBlockPrefixName = {Tok::Async, Tok::Gen, Tok::Try};

}  // namespace

bool Parser::at_expr(const Token* t) const {
  if (!tok_at(t, kExprFirst)) return false;
  if (t->tok == Tok::Dot) return op_at(t, "..") || op_at(t, "..=");
  if (t->tok == Tok::Colon) return op_at(t, "::");
  return true;
}

// Where an optional operand (a range's end, what `return` or `break`
// returns) starts: an expression, but not a `{` the restrictions leave to a
// block.
bool Parser::at_opt_operand(Restrictions r) const {
  return at_expr(p_) && !(r.no_struct() && at_group(Delimiter::Brace));
}

// The binary operator at the cursor: its precedence (0 for none) and length.
int Parser::binary_op(int* len) const {
  const Token* t = p_;
  if (t == end_) return 0;
  if (t->kind == TokenKind::Ident) {
    if (t->tok == Tok::As) {
      *len = 0;
      return kPrecCast;
    }
    return 0;
  }
  if (t->kind != TokenKind::Punct) return 0;
  const int n = glue_len(t);
  *len = n;
  // By the characters' kinds, as glue_len glues them.
  const Tok a = t->tok;
  if (n == 1) {
    switch (a) {
      case Tok::Eq:
        return kPrecAssign;
      case Tok::Lt:
      case Tok::Gt:
        return kPrecCompare;
      case Tok::Pipe:
        return kPrecBitOr;
      case Tok::Caret:
        return kPrecBitXor;
      case Tok::Amp:
        return kPrecBitAnd;
      case Tok::Plus:
      case Tok::Minus:
        return kPrecAdd;
      case Tok::Star:
      case Tok::Slash:
      case Tok::Percent:
        return kPrecMul;
      default:
        return 0;
    }
  }
  const Tok b = t[1].tok;
  if (n == 2) {
    if (b == Tok::Eq) {
      switch (a) {
        case Tok::Eq:
        case Tok::Bang:
        case Tok::Lt:
        case Tok::Gt:
          return kPrecCompare;
        case Tok::Plus:
        case Tok::Minus:
        case Tok::Star:
        case Tok::Slash:
        case Tok::Percent:
        case Tok::Caret:
        case Tok::Amp:
        case Tok::Pipe:
          return kPrecAssign;
        default:
          return 0;
      }
    }
    if (a == Tok::Amp && b == Tok::Amp) return kPrecAnd;
    if (a == Tok::Pipe && b == Tok::Pipe) return kPrecOr;
    if ((a == Tok::Lt || a == Tok::Gt) && b == a) return kPrecShift;
    if (a == Tok::Dot && b == Tok::Dot) return kPrecRange;
    return 0;
  }
  // Three characters: `<<=`, `>>=`, `..=`, `...`.
  if (a == Tok::Dot) return t[2].tok == Tok::Eq ? kPrecRange : 0;
  return kPrecAssign;
}

// Consumes the prefix operators at the cursor; `any`: there were some.
bool Parser::prefix(bool* any) {
  for (;;) {
    if (at_op("!") || at_op("-") || at_op("*")) {
      consume_op(1);
    } else if (at_split('&') && (at_op("&") || at_op("&&"))) {
      eat_split('&');
      if (at(Tok::Raw) && (nth_at(1, Tok::Const) || nth_at(1, Tok::Mut))) {
        p_ += 2;
      } else if (!eat_pinned()) {
        eat(Tok::Mut);
      }
    } else {
      return true;
    }
    *any = true;
    if (!outer_attrs()) return false;
  }
}

// Most operands are a literal or a plain path (`x`, `f` of `f(a)`,
// `io::Error::new`) that no `!`, `{` or `#` follows: these are taken here,
// without primary's tests for keywords, blocks and fragments, and as
// primary would take them. False (nothing consumed) for anything else.
inline bool Parser::plain_operand(Restrictions r) {
  const Token* t = p_;
  if (t == end_) return false;
  if (t->kind == TokenKind::Literal) {
    ++p_;
    return true;
  }
  // The names primary looks past: `async {`, `gen {`, `try {`.
  if (tok_at(t, kBlockPrefixName)) return false;
  const Token* last = plain_path_last(t, PathStyle::Expr);
  if (!last) return false;
  // A macro call, a struct literal, `builtin # name(...)`.
  const Tok after_path = tok_of(last + 1);
  if (after_path == Tok::Bang || after_path == Tok::Pound || (after_path == Tok::OpenBrace && !r.no_struct()))
    return false;
  eat_plain_path(last);
  return true;
}

// An operand that starts with `..` is a prefix range at any precedence, as
// in the compiler: `a + ..b` is `a + (..b)`.
bool Parser::prefix_range(Restrictions r, ExprEnd* end) {
  DepthGuard guard(*this);  // `.. .. x` nests
  if (!guard.ok) return false;
  const bool inclusive = at_op("..=");
  consume_op(inclusive ? 3 : 2);
  *end = ExprEnd::Other;
  if (at_opt_operand(r)) {
    ExprEnd e;
    if (!assoc(kPrecRange + 1, r.without(kStmtExpr), &e)) return false;
  } else if (inclusive) {
    return fail(msg::kExpectedExpression);
  }
  return true;
}

bool Parser::assoc(int min_prec, Restrictions r, ExprEnd* end, bool whole) {
  // A whole expression is a level of nesting and may carry attributes; an
  // operand of a binary operator is neither (its attributes are read before
  // it).
  DepthGuard guard(*this, whole);
  if (!guard.ok) return false;
  ExprEnd scratch;
  if (!end) end = &scratch;
  if (whole && !outer_attrs()) return false;
  if (at_op("..") || at_op("..=")) return prefix_range(r, end);
  const Restrictions operand_r = r.without(kStmtExpr);
  const unsigned lets_before = lets_;
  // The operand: its prefix operators (most have none), then a primary
  // expression and its postfix chain: `?`, fields and methods, calls,
  // indexing. In line here, as this is where every operand passes.
  bool prefixed = false;
  if ((at_split('!') || at_split('-') || at_split('*') || at_split('&')) && !prefix(&prefixed)) return false;
  const Restrictions chain_r = prefixed ? r.without(kStmtExpr | kAllowLet) : r;
  if (plain_operand(chain_r)) {
    *end = ExprEnd::Other;
  } else if (!primary(chain_r, end)) {
    return false;
  }
  // By the kind at the cursor, read once: most operands end at once, at a
  // token that starts no postfix.
  for (;;) {
    const Tok k = tok_of(p_);
    if (k == Tok::Question) {  // lone: nothing glues on to `?`
      consume_op(1);
      *end = ExprEnd::Other;
      continue;
    }
    if (k == Tok::Dot && at_op(".")) {
      consume_op(1);
      *end = ExprEnd::Other;
      if (!field_or_method()) return false;
      continue;
    }
    if (k != Tok::OpenParen && k != Tok::OpenBracket) break;
    if (chain_r.stmt_expr() && ends_statement(*end)) break;
    if (k == Tok::OpenParen) {
      if (!expr_list_in_group()) return false;
    } else if (!in_group([&] { return expr(kNoRestriction); })) {
      return false;
    }
    *end = ExprEnd::Other;
  }
  if (prefixed) *end = ExprEnd::Other;
  bool after_compare = false;
  for (;;) {
    if (r.stmt_expr() && ends_statement(*end)) return true;
    int len = 0;
    const int prec = at(kBinaryOpFirst) ? binary_op(&len) : 0;
    if (prec == 0 || prec < min_prec) return true;
    if (prec == kPrecCompare && after_compare) return fail(msg::kChainedComparison);
    after_compare = prec == kPrecCompare;
    *end = ExprEnd::Other;
    if (prec == kPrecCast) {
      ++p_;
      if (!type(false, nullptr)) return false;
      continue;
    }
    if (at_op("...")) return fail(msg::kUnexpectedToken);
    // Let chains join with `&&` only.
    if (prec == kPrecOr && r.allow_let() && lets_ != lets_before) return fail(msg::kOrInLetChain);
    consume_op(static_cast<std::size_t>(len));
    ExprEnd e;
    if (prec == kPrecRange) {
      if (at_opt_operand(r)) {
        if (!assoc(kPrecRange + 1, operand_r, &e)) return false;
      } else if (len == 3) {
        return fail(msg::kExpectedExpression);
      }
      return true;  // ranges do not chain
    }
    if (!outer_attrs()) return false;
    const Restrictions rhs_r = prec == kPrecOr ? operand_r.without(kAllowLet) : operand_r;
    if (!assoc(prec + 1, rhs_r, &e)) return false;
  }
}

// What follows a `.`: a field or method name (the compiler's parser also
// takes the path keywords here and rejects them when it resolves the field),
// a tuple index, or `match` with its arms (postfix match, behind a feature
// gate). A float such as `0.` is an index and a `.`, so a name or index must
// follow it: `t.0. x` is `t.0.x`, `t.0. .x` is an error.
bool Parser::field_or_method() {
  for (;;) {
    // A name first, the usual case: no keyword below is one.
    if (at(kPathSegment) || (any_ident_at(p_) && !is_reserved(p_->tok))) {
      advance();
      if (at_op("::") && punct_at(p_ + 2, '<')) {
        consume_op(2);
        if (!generic_args(nullptr)) return false;
        if (!at_group(Delimiter::Parenthesis)) return fail(msg::kExpectedOpenParen);
      }
      return true;
    }
    if (at(Tok::Match) && group_at(p_ + 1, Delimiter::Brace)) {
      advance();
      return match_arms();
    }
    if (at(Tok::Use)) {  // `x.use`, an explicit capture by clone (gated), which is no method
      advance();
      return !at_group(Delimiter::Parenthesis) || fail(msg::kUseCall);
    }
    if (at(Tok::Yield)) {  // `x.yield`, a postfix yield (gated)
      advance();
      return true;
    }
    if (literal_at(p_) && is_tuple_index(p_->text)) {
      const bool dot_follows = p_->text.back() == '.';
      advance();
      if (dot_follows) continue;
      return true;
    }
    return fail(at_op(".") ? msg::kUnexpectedToken : msg::kExpectedIdentifier);
  }
}

bool Parser::expr_list_in_group() {
  return in_group([&] { return comma_list([&] { return expr(kNoRestriction); }); });
}

// An invisible group where an expression stands: a lifetime labels a loop or
// block, a literal is one, anything else is the expression inside, which a
// path fragment continues (`$p { x }`, `$p!()`, `$t::f()`).
bool Parser::fragment_expr(Restrictions r, ExprEnd* end) {
  if (at(Tok::InvisibleLifetime)) return label_expr(end);
  if (at(Tok::InvisibleEmpty)) return fail(msg::kExpectedExpression);
  const bool path_fragment = at(Tok::InvisiblePath);
  ExprEnd inner = ExprEnd::Other;
  if (!in_group([&] { return expr(kNoRestriction, &inner); })) return false;
  *end = inner;
  if (at_op("::") && (any_ident_at(p_ + 2) || punct_at(p_ + 2, '<'))) {
    *end = ExprEnd::Other;
    consume_op(2);
    if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
  }
  if (!path_fragment) return true;
  if (at_op("!") && p_ + 1 != end_ && p_[1].kind == TokenKind::Group) {
    consume_op(1);
    *end = at_group(Delimiter::Brace) ? ExprEnd::BraceMacro : ExprEnd::Other;
    return macro_args();
  }
  if (at_group(Delimiter::Brace) && !r.no_struct()) {
    *end = ExprEnd::Other;
    return in_group([&] { return struct_fields(); });
  }
  return true;
}

// `builtin # name(...)`: syntax the compiler's parser builds in (behind a
// feature gate), a fixed few names, each with arguments of its own. Any
// other name is an error there, as here.
bool Parser::builtin_syntax(bool pattern) {
  ++p_;  // `builtin`
  consume_op(1);
  if (!tok_at(p_, Tok::Ident) || p_->text.starts_with("r#")) return fail(msg::kExpectedIdentifier);
  const TextView name = p_->text;
  if (!group_at(p_ + 1, Delimiter::Parenthesis)) {
    ++p_;
    return fail(msg::kExpectedOpenParen);
  }
  const bool offset = name == "offset_of", ascribe = name == "type_ascribe";
  const bool binder = name == "wrap_binder" || name == "unwrap_binder";
  if (pattern ? name != "deref" : !(offset || ascribe || binder)) return fail(msg::kUnknownBuiltin);
  ++p_;
  return in_group([&] {
    if (pattern) return pat_top(true) && (!eat(Tok::If) || expr(kNoRestriction));
    if (offset) return type(true, nullptr) && expect_op(",") && offset_fields();
    if (!expr(kNoRestriction)) return false;
    if (ascribe) return expect_op(",") && type(true, nullptr);
    return !eat_op(",") || type(true, nullptr);  // a binder's type, when written
  });
}

// The fields `offset_of` reaches: names and tuple indices joined by `.`
// (`a.0.b`, the lexer's `0.1` being two), perhaps a trailing comma.
bool Parser::offset_fields() {
  for (;;) {
    if (literal_at(p_) && is_tuple_index(p_->text)) {
      const bool dot_follows = p_->text.back() == '.';
      advance();
      if (dot_follows) continue;
    } else if (is_name(p_)) {
      advance();
    } else {
      return fail(msg::kExpectedIdentifier);
    }
    if (!eat_op(".")) break;
  }
  eat_op(",");
  return true;
}

bool Parser::primary(Restrictions r, ExprEnd* end) {
  *end = ExprEnd::Other;
  if (p_ == end_) return fail(msg::kExpectedExpression);
  const Token* t = p_;
  switch (t->kind) {
    case TokenKind::Literal:
      ++p_;
      return true;
    case TokenKind::Group:
      switch (t->delimiter) {
        case Delimiter::Parenthesis:
          return expr_list_in_group();
        case Delimiter::Bracket:
          return in_group([&] {
            if (at_end()) return true;
            if (!expr(kNoRestriction)) return false;
            if (eat_op(";")) return expr(kNoRestriction);
            while (eat_op(",")) {
              if (at_end()) break;
              if (!expr(kNoRestriction)) return false;
            }
            return true;
          });
        case Delimiter::Brace:
          *end = ExprEnd::BlockLike;
          return block();
        case Delimiter::None:
          return fragment_expr(r, end);
      }
      return fail(msg::kExpectedExpression);
    case TokenKind::Punct:
      if (at_split('|')) return closure(r);
      if (at_split('<') || at_op("::")) return path_expr(r, end);
      if (at_lifetime()) return label_expr(end);
      return fail(msg::kExpectedExpression);
    case TokenKind::Ident:
      break;
    default:
      return fail(msg::kExpectedExpression);
  }
  const Tok s = t->tok;
  const Token* n = t + 1;
  if (!is_reserved(s)) {
    // `async {}`, `async move {}`, `gen {}`, `async gen {}` and their `move`
    // forms (generator blocks behind a feature gate, which the compiler's
    // parser takes), or an async closure.
    if (s == Tok::Async || s == Tok::Gen) {
      const Token* b = s == Tok::Async && tok_at(n, Tok::Gen) ? n + 1 : n;
      if (tok_at(b, Tok::Move) && block_at(b + 1)) {
        p_ = b + 1;
        return block();
      }
      if (block_at(b)) {
        p_ = b;
        return block();
      }
      if (s == Tok::Async &&
          (tok_at(n, Tok::Move) || tok_at(n, Tok::Use) || tok_at(n, Tok::Gen) || punct_at(n, '|')))
        return closure(r);
    }
    if (at_builtin()) return builtin_syntax(false);
    if (s == Tok::Try && block_at(n)) {  // a try block (2018 and later)
      *end = ExprEnd::BlockLike;
      ++p_;
      return block();
    }
    if (s == Tok::Try && tok_at(n, Tok::Ident) && n->text == "bikeshed") {  // `try bikeshed T {}` (gated)
      *end = ExprEnd::BlockLike;
      p_ += 2;
      return type(true, nullptr) && expect_block();
    }
    return path_expr(r, end);
  }
  if (s == Tok::Do && tok_at(n, Tok::Ident) && n->text == "yeet") {  // `do yeet`, behind a feature gate
    p_ += 2;
    if (at_opt_operand(r)) return expr(r.only(kNoStruct));
    return true;
  }
  if (s == Tok::True || s == Tok::False || s == Tok::Underscore) {
    ++p_;
    return true;
  }
  if (s == Tok::SelfValue || s == Tok::SelfType || s == Tok::Super || s == Tok::Crate)
    return path_expr(r, end);
  if (s == Tok::If) {
    *end = ExprEnd::BlockLike;
    return if_expr();
  }
  if (s == Tok::Match) {
    *end = ExprEnd::BlockLike;
    return match_expr();
  }
  if (s == Tok::Loop) {
    *end = ExprEnd::BlockLike;
    ++p_;
    return expect_block();
  }
  if (s == Tok::While) {
    *end = ExprEnd::BlockLike;
    ++p_;
    if (!expr(kNoStruct | kAllowLet)) return false;
    return expect_block();
  }
  if (s == Tok::For && punct_at(n, '<')) {  // a closure binder, `for<'a> |x: &'a u8| x`
    if (!for_binder()) return false;
    return closure(r);
  }
  if (s == Tok::For) {
    *end = ExprEnd::BlockLike;
    ++p_;
    if (at(Tok::Await) && !nth_at(1, Tok::In)) ++p_;  // `for await`, over an async iterator (gated)
    if (!pat_top(true)) return false;
    if (!eat(Tok::In)) return fail(msg::kExpectedIn);
    if (!expr(kNoStruct)) return false;
    return expect_block();
  }
  if ((s == Tok::Unsafe || s == Tok::Const) && block_at(n)) {
    *end = ExprEnd::BlockLike;
    ++p_;
    return block();
  }
  // `move(x)`: a value moved into the closure around it (gated).
  if (s == Tok::Move && group_at(n, Delimiter::Parenthesis)) {
    ++p_;
    return in_group([&] { return expr(kNoRestriction); });
  }
  // A closure's qualifiers: `const`, `static`, a coroutine kind, a capture
  // clause (`move`, or `use`, behind a feature gate).
  if (s == Tok::Move || s == Tok::Use || s == Tok::Static) return closure(r);
  if (s == Tok::Const && (punct_at(n, '|') || tok_at(n, kConstClosureNext))) return closure(r);
  if (s == Tok::Return || s == Tok::Break || s == Tok::Continue || s == Tok::Yield || s == Tok::Become) {
    ++p_;
    if (s != Tok::Return && s != Tok::Yield && s != Tok::Become && at_lifetime()) eat_lifetime();
    if (s == Tok::Continue) return true;
    if (s == Tok::Become) return expr(r.only(kNoStruct));
    if (at_opt_operand(r)) return expr(r.only(kNoStruct));
    return true;
  }
  if (s == Tok::Let) {
    if (!r.allow_let()) return fail(msg::kLetStatementAsExpression);
    ++p_;
    ++lets_;
    if (!pat_top(true)) return false;
    if (!expect_op("=")) return false;
    ExprEnd e;
    // The scrutinee takes a struct literal where the context does: in a
    // match guard, not in an `if` condition.
    return assoc(kPrecCompare, r.without(kStmtExpr | kAllowLet), &e);
  }
  return fail(msg::kExpectedExpression);
}

bool Parser::path_expr(Restrictions r, ExprEnd* end) {
  if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
  if (at_op("!")) {
    consume_op(1);
    *end = at_group(Delimiter::Brace) ? ExprEnd::BraceMacro : ExprEnd::Other;
    return macro_args();
  }
  if (at_group(Delimiter::Brace) && !r.no_struct()) {
    return in_group([&] { return struct_fields(); });
  }
  return true;
}

bool Parser::struct_fields() {
  while (!at_end()) {
    const Token* attrs = p_;
    if (!outer_attrs()) return false;
    if (at_op("..")) {
      // The base takes no attributes.
      if (p_ != attrs) return fail(msg::kExpectedIdentifier);
      consume_op(2);
      if (!at_end()) return expr(kNoRestriction);
      return true;
    }
    if ((is_name(p_) || literal_at(p_)) && op_at(p_ + 1, ":")) {
      ++p_;
      consume_op(1);
      if (!expr(kNoRestriction)) return false;
    } else if (is_name(p_)) {
      ++p_;
    } else {
      return fail(msg::kExpectedIdentifier);
    }
    if (!eat_op(",")) break;
  }
  return true;
}

bool Parser::closure(Restrictions r) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  eat(Tok::Const);
  eat(Tok::Static);
  eat(Tok::Async);
  eat(Tok::Gen);
  if (!eat(Tok::Move)) eat(Tok::Use);
  if (at_op("||")) {
    consume_op(2);
  } else {
    if (!eat_split('|')) return fail(msg::kExpectedBar);
    const bool params =
        comma_list([&] { return outer_attrs() && pat_no_alt() && (!eat_op(":") || type(true, nullptr)); },
                   &Parser::at_closure_bar);
    if (!params) return false;
    if (!eat_split('|')) return fail(msg::kExpectedBar);
  }
  if (at_op("->")) {
    if (!ret_type(true, nullptr)) return false;
    return expect_block();
  }
  return expr(r.only(kNoStruct));
}

bool Parser::if_expr() {
  for (;;) {
    ++p_;  // `if`
    if (!expr(kNoStruct | kAllowLet)) return false;
    if (!expect_block()) return false;
    if (!eat(Tok::Else)) return true;
    if (at(Tok::If)) continue;
    return expect_block();
  }
}

bool Parser::match_expr() {
  ++p_;  // `match`
  if (!expr(kNoStruct)) return false;
  return match_arms();
}

bool Parser::match_arms() {
  if (!at_group(Delimiter::Brace)) return fail(msg::kExpectedOpenBrace);
  return in_group([&] {
    if (!inner_attrs()) return false;
    while (!at_end()) {
      if (!outer_attrs()) return false;
      if (!pat_top(true)) return false;
      const bool guard = eat(Tok::If);
      if (guard && !expr(kAllowLet)) return false;
      // An arm without a body (the last one, or one with a guard before a
      // comma) is the compiler parser's form for never patterns; it is
      // rejected only later, so it is not a syntax error here either.
      if (at_end()) break;
      if (guard && at_op(",")) {
        consume_op(1);
        continue;
      }
      if (!expect_op("=>")) return false;
      ExprEnd e;
      if (!expr(kStmtExpr, &e)) return false;
      if (at_end()) break;
      if (eat_op(",")) continue;
      if (ends_statement(e)) continue;
      Expected x;
      x.add(wanted::kComma);
      x.add(wanted::kCloseBrace);
      return fail_expected(x);
    }
    return true;
  });
}

bool Parser::label_expr(ExprEnd* end) {
  eat_lifetime();
  if (!expect_op(":")) return false;
  *end = ExprEnd::BlockLike;
  if (at(Tok::Loop) || at(Tok::While) || at(Tok::For)) {
    ExprEnd e;
    return primary(kNoRestriction, &e);
  }
  if (at_block()) return block();
  return fail(msg::kExpectedLabelled);
}

bool Parser::expect_block() {
  return at_block() ? block() : fail(msg::kExpectedOpenBrace);
}

bool Parser::block() {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (at_invisible()) return in_group([&] { return block(); });  // `$b:block`
  return in_group([&] { return block_contents(); });
}

bool Parser::block_contents() {
  if (!inner_attrs()) return false;
  while (!at_end()) {
    bool tail = false;
    if (!stmt(&tail)) return false;
    if (tail && !at_end()) return fail(msg::kExpectedSemicolon);
  }
  return true;
}

bool Parser::stmt(bool* tail) {
  if (at_op(";")) {
    consume_op(1);
    return true;
  }
  if (!outer_attrs()) return false;
  if (at(Tok::Let)) return let_stmt(false);
  if (at(Tok::Super) && tok_at(p_ + 1, Tok::Let)) {  // `super let`, behind a feature gate
    advance();
    return let_stmt(false);
  }
  if (at_block_item()) {
    switch (opt_item(ItemContext::Block)) {
      case Parsed::Ok:
        return true;
      case Parsed::Failed:
        return false;
      case Parsed::No:
        break;
    }
  }
  if (at(kFragment) && (tok_at(p_ + 1, Tok::Let) || punct_at(p_ + 1, '#'))) {
    // A `$s:stmt` fragment: one statement, its `;` outside or absent.
    DepthGuard guard(*this);
    if (!guard.ok) return false;
    if (!in_group([&] {
          if (!outer_attrs()) return false;
          if (at(Tok::Let)) return let_stmt(true);
          return block_contents();
        }))
      return false;
    eat_op(";");
    return true;
  }
  ExprEnd e;
  if (!expr(kStmtExpr, &e)) return false;
  if (eat_op(";")) return true;
  if (at_end()) {
    *tail = true;
    return true;
  }
  if (ends_statement(e)) return true;
  return fail(msg::kExpectedSemicolon);
}

bool Parser::let_stmt(bool fragment) {
  ++p_;  // `let`
  if (!pat_top(false)) return false;
  if (at_op(":")) {
    consume_op(1);
    if (!type(true, nullptr)) return false;
  }
  if (at_op("=")) {
    consume_op(1);
    if (!expr(kNoRestriction)) return false;
    if (at(Tok::Else)) {
      const Token& last = p_[-1];
      if (last.kind == TokenKind::End && last.delimiter == Delimiter::Brace)
        return fail(msg::kBraceBeforeLetElse);
      ++p_;
      if (!expect_block()) return false;
    }
  }
  if (fragment && at_end()) return true;  // `$s:stmt` leaves its `;` outside
  if (!expect_op(";")) return false;
  return true;
}

}  // namespace wembic::syntax::detail

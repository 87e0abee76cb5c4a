// Expressions, statements and blocks. Binary operators by precedence
// climbing; prefix operators, postfix chains, `else if` chains and the
// operands of left-associative operators are loops, so only real nesting
// (groups, blocks, closures) recurses.
#include "syntax/ident.h"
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

// A tuple index: `0`, or `0.1` when the lexer read two indices as one float
// (the compiler also takes an exponent here); a suffix is no index.
bool is_tuple_index(std::string_view t) {
  if (t.empty() || t[0] < '0' || t[0] > '9') return false;
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '_' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return false;
  }
  return true;
}

}  // namespace

bool Parser::can_begin_expr(const Token* t) const {
  if (t == end_) return false;
  switch (t->kind) {
    case TokenKind::Literal:
    case TokenKind::Group:
      return true;
    case TokenKind::Punct: {
      const char c = t->text[0];
      if (c == '.') return op_at(t, "..") || op_at(t, "..=");
      if (c == ':') return op_at(t, "::");
      return c == '!' || c == '-' || c == '*' || c == '&' || c == '|' || c == '<' || c == '#' ||
             (c == '\'' && lifetime_at(t));
    }
    case TokenKind::Ident: {
      const std::string_view s = t->text;
      if (!reserved(s)) return true;
      return text_is(s, "true") || text_is(s, "false") || text_is(s, "if") || text_is(s, "match") ||
             text_is(s, "loop") || text_is(s, "while") || text_is(s, "for") || text_is(s, "unsafe") ||
             text_is(s, "const") || text_is(s, "move") || text_is(s, "return") || text_is(s, "break") ||
             text_is(s, "continue") || text_is(s, "let") || text_is(s, "self") || text_is(s, "Self") ||
             text_is(s, "super") || text_is(s, "crate") || text_is(s, "_") || text_is(s, "static") ||
             text_is(s, "yield") || text_is(s, "become") || text_is(s, "box");
    }
    default:
      return false;
  }
}

bool Parser::can_begin_range_rhs(unsigned r) const {
  if (!can_begin_expr(p_)) return false;
  if ((r & kNoStruct) && group(Delimiter::Brace)) return false;
  return true;
}

// The binary operator at the cursor: its precedence (0 for none) and length.
int Parser::binary_op(int* len) const {
  const Token* t = p_;
  if (t == end_) return 0;
  if (t->kind == TokenKind::Ident) {
    if (text_is(t->text, "as")) {
      *len = 0;
      return kPrecCast;
    }
    return 0;
  }
  if (t->kind != TokenKind::Punct) return 0;
  const int n = glue_len(t);
  *len = n;
  const char a = t->text[0];
  if (n == 1) {
    switch (a) {
      case '=':
        return kPrecAssign;
      case '<':
      case '>':
        return kPrecCompare;
      case '|':
        return kPrecBitOr;
      case '^':
        return kPrecBitXor;
      case '&':
        return kPrecBitAnd;
      case '+':
      case '-':
        return kPrecAdd;
      case '*':
      case '/':
      case '%':
        return kPrecMul;
      default:
        return 0;
    }
  }
  const char b = t[1].text[0];
  if (n == 2) {
    if (b == '=') {
      switch (a) {
        case '=':
        case '!':
        case '<':
        case '>':
          return kPrecCompare;
        case '+':
        case '-':
        case '*':
        case '/':
        case '%':
        case '^':
        case '&':
        case '|':
          return kPrecAssign;
        default:
          return 0;
      }
    }
    if (a == '&' && b == '&') return kPrecAnd;
    if (a == '|' && b == '|') return kPrecOr;
    if ((a == '<' || a == '>') && b == a) return kPrecShift;
    if (a == '.' && b == '.') return kPrecRange;
    return 0;
  }
  // Three characters: `<<=`, `>>=`, `..=`, `...`.
  if (a == '.') return t[2].text[0] == '=' ? kPrecRange : 0;
  return kPrecAssign;
}

bool Parser::expr(unsigned r, ExprEnd* end) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  ExprEnd scratch;
  if (!end) end = &scratch;
  if (!outer_attrs()) return false;
  return assoc(0, r, end);
}

bool Parser::assoc(int min_prec, unsigned r, ExprEnd* end) {
  const unsigned operand_r = r & ~kStmtExpr;
  // An operand that starts with `..` is a prefix range at any precedence, as
  // in the compiler: `a + ..b` is `a + (..b)`.
  if (op("..") || op("..=")) {
    const bool inclusive = op("..=");
    consume_op(inclusive ? 3 : 2);
    *end = ExprEnd::Other;
    if (can_begin_range_rhs(r)) {
      ExprEnd e;
      if (!assoc(kPrecRange + 1, operand_r, &e)) return false;
    } else if (inclusive) {
      return fail("expected expression");
    }
    return true;
  }
  const unsigned lets_before = lets_;
  if (!prefix(r, end)) return false;
  bool after_compare = false;
  for (;;) {
    if ((r & kStmtExpr) && ends_statement(*end)) return true;
    int len = 0;
    const int prec = binary_op(&len);
    if (prec == 0 || prec < min_prec) return true;
    if (prec == kPrecCompare && after_compare) return fail("comparison operators cannot be chained");
    after_compare = prec == kPrecCompare;
    *end = ExprEnd::Other;
    if (prec == kPrecCast) {
      ++p_;
      if (!type(false, nullptr)) return false;
      continue;
    }
    if (op("...")) return fail("unexpected token");
    // Let chains join with `&&` only.
    if (prec == kPrecOr && (r & kAllowLet) && lets_ != lets_before)
      return fail("`||` operators are not supported in let chain conditions");
    consume_op(static_cast<std::size_t>(len));
    ExprEnd e;
    if (prec == kPrecRange) {
      if (can_begin_range_rhs(r)) {
        if (!assoc(kPrecRange + 1, operand_r, &e)) return false;
      } else if (len == 3) {
        return fail("expected expression");
      }
      return true;  // ranges do not chain
    }
    if (!outer_attrs()) return false;
    unsigned rhs_r = operand_r;
    if (prec == kPrecOr) rhs_r &= ~kAllowLet;
    if (!assoc(prec + 1, rhs_r, &e)) return false;
  }
}

bool Parser::prefix(unsigned r, ExprEnd* end) {
  bool any = false;
  for (;;) {
    if (op("!") || op("-") || op("*")) {
      consume_op(1);
    } else if (split('&') && (op("&") || op("&&"))) {
      eat_split('&');
      if (kw("raw") && (kw_at(1, "const") || kw_at(1, "mut"))) {
        p_ += 2;
      } else {
        eat_kw("mut");
      }
    } else {
      break;
    }
    any = true;
    if (!outer_attrs()) return false;
  }
  if (any) {
    if (!postfix(r & ~(kStmtExpr | kAllowLet), end)) return false;
    *end = ExprEnd::Other;
    return true;
  }
  return postfix(r, end);
}

bool Parser::postfix(unsigned r, ExprEnd* end) {
  if (!primary(r, end)) return false;
  for (;;) {
    if (op("?")) {
      consume_op(1);
      *end = ExprEnd::Other;
      continue;
    }
    if (op(".")) {
      consume_op(1);
      *end = ExprEnd::Other;
      // A field or method name; the compiler's parser also takes the path
      // keywords here and rejects them when it resolves the field.
      if (p_ != end_ && p_->kind == TokenKind::Ident &&
          (!reserved(p_->text) || kw("self") || kw("Self") || kw("super") || kw("crate"))) {
        ++p_;
        if (op("::") && punct_at(p_ + 2, '<')) {
          consume_op(2);
          if (!generic_args(nullptr)) return false;
          if (!group(Delimiter::Parenthesis)) return fail("expected `(`");
        }
        continue;
      }
      if (literal_at(p_) && is_tuple_index(p_->text)) {
        ++p_;
        continue;
      }
      return fail("expected identifier");
    }
    if ((r & kStmtExpr) && ends_statement(*end)) return true;
    if (group(Delimiter::Parenthesis)) {
      if (!expr_list_in_group()) return false;
      *end = ExprEnd::Other;
      continue;
    }
    if (group(Delimiter::Bracket)) {
      if (!in_group([&] { return expr(kNoRestriction); })) return false;
      *end = ExprEnd::Other;
      continue;
    }
    return true;
  }
}

bool Parser::expr_list_in_group() {
  return in_group([&] {
    while (!at_end()) {
      if (!expr(kNoRestriction)) return false;
      if (!eat_op(",")) break;
    }
    return true;
  });
}

bool Parser::primary(unsigned r, ExprEnd* end) {
  *end = ExprEnd::Other;
  if (p_ == end_) return fail("expected expression");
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
        case Delimiter::None: {
          ExprEnd inner = ExprEnd::Other;
          const bool simple_path = is_simple_path(t + 1, t + t->offset);
          if (!in_group([&] { return expr(kNoRestriction, &inner); })) return false;
          *end = inner;
          // `$t::f()` and `$p { field }`: a fragment that goes on as a path.
          if (op("::") && (any_ident_at(p_ + 2) || punct_at(p_ + 2, '<'))) {
            *end = ExprEnd::Other;
            consume_op(2);
            if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
          }
          if (simple_path && group(Delimiter::Brace) && !(r & kNoStruct)) {
            *end = ExprEnd::Other;
            return in_group([&] { return struct_fields(); });
          }
          return true;
        }
      }
      return fail("expected expression");
    case TokenKind::Punct:
      if (split('|')) return closure(r);
      if (split('<') || op("::")) return path_expr(r, end);
      if (lifetime()) return label_expr(end);
      return fail("expected expression");
    case TokenKind::Ident:
      break;
    default:
      return fail("expected expression");
  }
  const std::string_view s = t->text;
  const Token* n = t + 1;
  if (!reserved(s)) {
    if (text_is(s, "async") && (group_at(n, Delimiter::Brace) || ident_at(n, "move") || punct_at(n, '|'))) {
      if (ident_at(n, "move") && group_at(n + 1, Delimiter::Brace)) {
        p_ += 2;
        return block();
      }
      if (group_at(n, Delimiter::Brace)) {
        ++p_;
        return block();
      }
      return closure(r);
    }
    if (text_is(s, "try") && group_at(n, Delimiter::Brace)) {  // a try block (2018 and later)
      *end = ExprEnd::BlockLike;
      ++p_;
      return block();
    }
    return path_expr(r, end);
  }
  if (text_is(s, "true") || text_is(s, "false") || text_is(s, "_")) {
    ++p_;
    return true;
  }
  if (text_is(s, "self") || text_is(s, "Self") || text_is(s, "super") || text_is(s, "crate"))
    return path_expr(r, end);
  if (text_is(s, "if")) {
    *end = ExprEnd::BlockLike;
    return if_expr();
  }
  if (text_is(s, "match")) {
    *end = ExprEnd::BlockLike;
    return match_expr();
  }
  if (text_is(s, "loop")) {
    *end = ExprEnd::BlockLike;
    ++p_;
    if (!block_ahead()) return fail("expected `{`");
    return block();
  }
  if (text_is(s, "while")) {
    *end = ExprEnd::BlockLike;
    ++p_;
    if (!cond(kNoStruct | kAllowLet)) return false;
    if (!block_ahead()) return fail("expected `{`");
    return block();
  }
  if (text_is(s, "for") && punct_at(n, '<')) {  // a closure binder, `for<'a> |x: &'a u8| x`
    if (!for_binder()) return false;
    return closure(r);
  }
  if (text_is(s, "for")) {
    *end = ExprEnd::BlockLike;
    ++p_;
    if (!pat_top(true)) return false;
    if (!eat_kw("in")) return fail("expected `in`");
    if (!expr(kNoStruct)) return false;
    if (!block_ahead()) return fail("expected `{`");
    return block();
  }
  if ((text_is(s, "unsafe") || text_is(s, "const")) && group_at(n, Delimiter::Brace)) {
    *end = ExprEnd::BlockLike;
    ++p_;
    return block();
  }
  if (text_is(s, "move") || text_is(s, "static") || text_is(s, "const")) {
    if (punct_at(n, '|') || (!text_is(s, "move") && (ident_at(n, "move") || ident_at(n, "async"))))
      return closure(r);
    return fail("expected expression");
  }
  if (text_is(s, "return") || text_is(s, "break") || text_is(s, "continue") || text_is(s, "yield") ||
      text_is(s, "become")) {
    ++p_;
    if (!text_is(s, "return") && !text_is(s, "yield") && !text_is(s, "become") && lifetime()) eat_lifetime();
    if (text_is(s, "continue")) return true;
    if (text_is(s, "become")) return expr(r & kNoStruct);
    if (can_begin_expr(p_) && !((r & kNoStruct) && group(Delimiter::Brace))) return expr(r & kNoStruct);
    return true;
  }
  if (text_is(s, "let")) {
    if (!(r & kAllowLet)) return fail("expected expression, found `let` statement");
    ++p_;
    ++lets_;
    if (!pat_top(true)) return false;
    if (!eat_op("=")) return fail("expected `=`");
    ExprEnd e;
    return assoc(kPrecCompare, (r & ~(kStmtExpr | kAllowLet)) | kNoStruct, &e);
  }
  return fail("expected expression");
}

bool Parser::cond(unsigned r) {
  return expr(r);
}

bool Parser::is_simple_path(const Token* t, const Token* end) {
  if (t == end) return false;
  for (; t != end; ++t) {
    if (t->kind == TokenKind::Ident) continue;
    if (t->kind == TokenKind::Punct && t->text[0] == ':') continue;
    return false;
  }
  return true;
}

bool Parser::path_expr(unsigned r, ExprEnd* end) {
  if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
  if (op("!")) {
    consume_op(1);
    *end = group(Delimiter::Brace) ? ExprEnd::BraceMacro : ExprEnd::Other;
    return macro_args();
  }
  if (group(Delimiter::Brace) && !(r & kNoStruct)) {
    return in_group([&] { return struct_fields(); });
  }
  return true;
}

bool Parser::struct_fields() {
  while (!at_end()) {
    if (!outer_attrs()) return false;
    if (op("..")) {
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
      return fail("expected identifier");
    }
    if (!eat_op(",")) break;
  }
  return true;
}

bool Parser::closure(unsigned r) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (!eat_kw("static")) eat_kw("const");
  eat_kw("async");
  eat_kw("move");
  if (op("||")) {
    consume_op(2);
  } else {
    if (!eat_split('|')) return fail("expected `|`");
    for (;;) {
      if (split('|')) break;
      if (!outer_attrs()) return false;
      if (!pat_no_alt()) return false;
      if (op(":")) {
        consume_op(1);
        if (!type(true, nullptr)) return false;
      }
      if (!eat_op(",")) break;
    }
    if (!eat_split('|')) return fail("expected `|`");
  }
  if (op("->")) {
    if (!ret_type(true, nullptr)) return false;
    if (!block_ahead()) return fail("expected `{`");
    return block();
  }
  return expr(r & kNoStruct);
}

bool Parser::if_expr() {
  for (;;) {
    ++p_;  // `if`
    if (!cond(kNoStruct | kAllowLet)) return false;
    if (!block_ahead()) return fail("expected `{`");
    if (!block()) return false;
    if (!eat_kw("else")) return true;
    if (kw("if")) continue;
    if (!block_ahead()) return fail("expected `{`");
    return block();
  }
}

bool Parser::match_expr() {
  ++p_;  // `match`
  if (!expr(kNoStruct)) return false;
  if (!group(Delimiter::Brace)) return fail("expected `{`");
  return in_group([&] {
    if (!inner_attrs()) return false;
    while (!at_end()) {
      if (!outer_attrs()) return false;
      if (!pat_top(true)) return false;
      const bool guard = eat_kw("if");
      if (guard && !expr(kAllowLet)) return false;
      // An arm without a body (the last one, or one with a guard before a
      // comma) is the compiler parser's form for never patterns; it is
      // rejected only later, so it is not a syntax error here either.
      if (at_end()) break;
      if (guard && op(",")) {
        consume_op(1);
        continue;
      }
      if (!eat_op("=>")) return fail("expected `=>`");
      ExprEnd e;
      if (!expr(kStmtExpr, &e)) return false;
      if (at_end()) break;
      if (eat_op(",")) continue;
      if (ends_statement(e)) continue;
      Expected x;
      x.add("`,`");
      x.add("`}`");
      return fail_expected(x);
    }
    return true;
  });
}

bool Parser::label_expr(ExprEnd* end) {
  eat_lifetime();
  if (!eat_op(":")) return fail("expected `:`");
  *end = ExprEnd::BlockLike;
  if (kw("loop") || kw("while") || kw("for")) {
    ExprEnd e;
    return primary(kNoRestriction, &e);
  }
  if (block_ahead()) return block();
  return fail("expected one of `loop`, `while`, `for`, `{`");
}

bool Parser::block_ahead() const {
  return group(Delimiter::Brace) || (none_group() && p_->offset > 1 && group_at(p_ + 1, Delimiter::Brace) &&
                                     after(p_ + 1) == p_ + p_->offset);
}

bool Parser::block() {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (none_group()) return in_group([&] { return block(); });  // `$b:block`
  return in_group([&] { return block_contents(); });
}

bool Parser::block_contents() {
  if (!inner_attrs()) return false;
  while (!at_end()) {
    bool tail = false;
    if (!stmt(&tail)) return false;
    if (tail && !at_end()) return fail("expected `;`");
  }
  return true;
}

bool Parser::is_item_start() const {
  const Token* t = p_;
  if (t == end_) return false;
  if (t->kind == TokenKind::Group) {
    return t->delimiter == Delimiter::None && (t->offset == 1 || ident_at(t + 1, "pub"));
  }
  if (t->kind != TokenKind::Ident) return false;
  const std::string_view s = t->text;
  const Token* n = t + 1;
  if (text_is(s, "fn") || text_is(s, "struct") || text_is(s, "enum") || text_is(s, "mod") ||
      text_is(s, "trait") || text_is(s, "impl") || text_is(s, "type") || text_is(s, "use") ||
      text_is(s, "pub") || text_is(s, "extern"))
    return true;
  if (text_is(s, "static")) return !(punct_at(n, '|') || ident_at(n, "move") || ident_at(n, "async"));
  if (text_is(s, "const"))
    return !(group_at(n, Delimiter::Brace) || punct_at(n, '|') || ident_at(n, "move") ||
             (ident_at(n, "async") && (punct_at(n + 1, '|') || ident_at(n + 1, "move"))));
  if (text_is(s, "unsafe")) {
    return ident_at(n, "fn") || ident_at(n, "impl") || ident_at(n, "trait") || ident_at(n, "extern") ||
           ident_at(n, "auto") || ident_at(n, "mod");
  }
  if (text_is(s, "async")) return ident_at(n, "fn") || (ident_at(n, "unsafe") && ident_at(n + 1, "fn"));

  if (text_is(s, "union"))
    return is_name(n) &&
           (punct_at(n + 1, '<') || group_at(n + 1, Delimiter::Brace) || ident_at(n + 1, "where"));
  if (text_is(s, "auto")) return ident_at(n, "trait");
  if (text_is(s, "macro_rules")) return punct_at(n, '!') && !op_at(n, "!=") && is_name(n + 1);
  return false;
}

bool Parser::stmt(bool* tail) {
  if (op(";")) {
    consume_op(1);
    return true;
  }
  if (!outer_attrs()) return false;
  if (kw("let")) return let_stmt(false);
  if (none_group() && p_->offset > 1) {
    const Token* inner = p_ + 1;
    if (ident_at(inner, "let") || punct_at(inner, '#')) {
      // A `$s:stmt` fragment: one statement, its `;` outside or absent.
      DepthGuard guard(*this);
      if (!guard.ok) return false;
      if (!in_group([&] {
            if (!outer_attrs()) return false;
            if (kw("let")) return let_stmt(true);
            return block_contents();
          }))
        return false;
      if (op(";")) consume_op(1);
      return true;
    }
    const Token* saved = p_;
    const Token* saved_end = end_;
    p_ = inner;
    end_ = saved + saved->offset;
    const bool item = is_item_start();
    p_ = saved;
    end_ = saved_end;
    if (item) {
      if (!in_group([&] {
            while (!at_end())
              if (!this->item(ItemContext::Free)) return false;
            return true;
          }))
        return false;
      if (op(";")) consume_op(1);
      return true;
    }
  }
  if (is_item_start()) return item(ItemContext::Free);
  ExprEnd e;
  if (!expr(kStmtExpr, &e)) return false;
  if (eat_op(";")) return true;
  if (at_end()) {
    *tail = true;
    return true;
  }
  if (ends_statement(e)) return true;
  return fail("expected `;`");
}

bool Parser::let_stmt(bool fragment) {
  ++p_;  // `let`
  if (!pat_top(false)) return false;
  if (op(":")) {
    consume_op(1);
    if (!type(true, nullptr)) return false;
  }
  if (op("=")) {
    consume_op(1);
    if (!expr(kNoRestriction)) return false;
    if (kw("else")) {
      const Token& last = p_[-1];
      if (last.kind == TokenKind::End && last.delimiter == Delimiter::Brace)
        return fail("right curly brace `}` before `else` in a `let...else` statement not allowed");
      ++p_;
      if (!block_ahead()) return fail("expected `{`");
      if (!block()) return false;
    }
  }
  if (fragment && at_end()) return true;  // `$s:stmt` leaves its `;` outside
  if (!eat_op(";")) return fail("expected `;`");
  return true;
}

}  // namespace wembic::syntax::detail

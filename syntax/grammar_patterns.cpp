// Patterns.
#include "syntax/parser.h"

namespace wembic::syntax::detail {

bool Parser::pat_top(bool allow_top_alt) {
  if (allow_top_alt && at_op("|")) consume_op(1);
  if (!pat_no_alt()) return false;
  while (allow_top_alt && at_op("|")) {
    consume_op(1);
    if (!pat_no_alt()) return false;
  }
  return true;
}

// The end of a range pattern: a literal, a negative literal, a path, an
// inline const block or a fragment.
bool Parser::pat_range_end() {
  if (eat_literal() || eat(kFragment)) return true;
  return path(PathStyle::Expr, nullptr, nullptr);
}

// Whether a range pattern's end follows `..` (`..` alone is a rest pattern,
// or a half-open range).
bool Parser::at_range_pat_end() const {
  if (!at(kRangeEndFirst)) return false;
  if (at(Tok::Minus)) return tok_at(p_ + 1, kLiteral);
  if (at(Tok::Colon)) return at_op("::");
  return !at(Tok::Lt) || !at_op("<=");
}

// `ref`, `ref mut`, `mut`, and `mut ref` or `mut ref mut` (which the
// compiler's parser takes and a feature gate checks later) before a
// binding's name; a `mut` after them is an error.
bool Parser::binding_mode() {
  if (eat(Tok::Ref)) {
    eat(Tok::Mut);
  } else if (eat(Tok::Mut) && eat(Tok::Ref)) {
    eat(Tok::Mut);
  }
  return !at(Tok::Mut) || fail(msg::kRepeatedMut);
}

bool Parser::pat_fields() {
  while (!at_end()) {
    const Token* attrs = p_;
    if (!outer_attrs()) return false;
    if (at_op("..")) {
      // The rest takes no attributes.
      if (p_ != attrs) return fail(msg::kExpectedIdentifier);
      consume_op(2);
      break;
    }
    if ((is_name(p_) || literal_at(p_)) && op_at(p_ + 1, ":")) {
      ++p_;
      consume_op(1);
      if (!pat_top(true)) return false;
    } else {
      eat(Tok::Box);
      if (!binding_mode()) return false;
      if (!at_name()) return fail(msg::kExpectedIdentifier);
      ++p_;
    }
    if (!eat_op(",")) break;
  }
  return true;
}

bool Parser::pat_no_alt(bool allow_range) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (p_ == end_) return fail(msg::kExpectedPattern);
  const Token* t = p_;
  bool range_ok = false;  // whether `..=` may follow what was parsed
  // Inside delimiters a pattern may carry a guard, `(x if x > 0)` (guard
  // patterns, behind a feature gate).
  auto element = [&] { return pat_top(true) && (!eat(Tok::If) || expr(kNoRestriction)); };
  auto list = [&] { return in_group([&] { return comma_list(element); }); };
  switch (t->kind) {
    case TokenKind::Group:
      if (t->delimiter == Delimiter::Brace) return fail(msg::kExpectedPattern);
      if (t->delimiter == Delimiter::None) {
        const bool path_fragment = t->tok == Tok::InvisiblePath;
        if (!in_group([&] { return at_end() || pat_top(true); })) return false;
        if (at_op("::") && any_ident_at(p_ + 2)) {  // `$t::Variant`
          consume_op(2);
          if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
          goto after_path;
        }
        // `$p { x }`, `$p(x)`, `$p!()`: a path fragment as a pattern's path.
        if (path_fragment && (at_group(Delimiter::Brace) || at_group(Delimiter::Parenthesis) ||
                              (at_op("!") && p_ + 1 != end_ && p_[1].kind == TokenKind::Group)))
          goto after_path;
        range_ok = true;
      } else {
        if (!list()) return false;
      }
      break;
    case TokenKind::Literal:
      ++p_;
      range_ok = true;
      break;
    case TokenKind::Punct:
      if (at_op("..=")) {
        consume_op(3);
        return pat_range_end();
      }
      if (at_op("..")) {
        consume_op(2);
        return !at_range_pat_end() || pat_range_end();
      }
      if (at_split('&')) {
        eat_split('&');
        if (!eat_pinned()) eat(Tok::Mut);
        return pat_no_alt(false);  // `&0..=9` is ambiguous without parentheses
      }
      if (at_op("-") && tok_at(p_ + 1, kLiteral)) {  // `-1`, `-$l`
        consume_op(1);
        advance();
        range_ok = true;
        break;
      }
      if (at_op("!")) {  // the never pattern
        consume_op(1);
        return true;
      }
      if (at_split('<') || at_op("::")) {
        if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
        goto after_path;
      }
      return fail(msg::kExpectedPattern);
    case TokenKind::Ident: {
      const Tok s = t->tok;
      if (s == Tok::Underscore) {
        ++p_;
        return true;
      }
      if (s == Tok::True || s == Tok::False) {
        ++p_;
        range_ok = true;
        break;
      }
      if (s == Tok::Box) {
        ++p_;
        return pat_no_alt();
      }
      if (s == Tok::Ref || s == Tok::Mut) {
        if (!binding_mode()) return false;
        if (!at_name()) return fail(msg::kExpectedIdentifier);
        ++p_;
        if (at_op("@")) {
          consume_op(1);
          return pat_no_alt();
        }
        return true;
      }
      if (at_builtin()) return builtin_syntax(true);
      if (is_name(t)) {
        // A path (`a::b`, `S(..)`, `S {..}`, `m!()`) or a range (`a..`,
        // `a..=b`, `a...b`) when the next token starts one; most names are
        // bindings, and the next token's kind says so at once.
        const Token* n = t + 1;
        bool pathy = false;
        switch (tok_of(n)) {
          case Tok::Colon:
            pathy = op_at(n, "::");
            break;
          case Tok::OpenParen:
          case Tok::OpenBrace:
            pathy = true;
            break;
          case Tok::Bang:
            pathy = op_at(n, "!");
            break;
          case Tok::Dot:  // `..`, `..=` and `...` all start with `.` joint with `.`
            pathy = n->spacing == Spacing::Joint && n + 1 != end_ && n[1].tok == Tok::Dot;
            break;
          default:
            break;
        }
        if (!pathy) {
          ++p_;
          if (at_op("@")) {
            consume_op(1);
            return pat_no_alt();
          }
          return true;
        }
      } else if (!kPathKeyword.contains(s)) {
        return fail(msg::kExpectedPattern);
      }
      if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
      goto after_path;
    }
    default:
      return fail(msg::kExpectedPattern);
  }
  goto range;
after_path:
  if (at_macro_bang()) {
    consume_op(1);
    advance();
    return true;
  }
  if (at_group(Delimiter::Parenthesis)) return list();
  if (at_group(Delimiter::Brace)) return in_group([&] { return pat_fields(); });
  range_ok = true;
range:
  if (range_ok && allow_range) {
    if (at_op("..=") || at_op("...")) {
      consume_op(3);
      return pat_range_end();
    }
    if (at_op("..")) {
      consume_op(2);
      if (at_range_pat_end()) return pat_range_end();
    }
  }
  return true;
}

}  // namespace wembic::syntax::detail

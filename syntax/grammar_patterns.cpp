// Patterns.
#include "syntax/ident.h"
#include "syntax/parser.h"

namespace wembic::syntax::detail {

bool Parser::can_begin_pat(const Token* t) const {
  if (t == end_) return false;
  switch (t->kind) {
    case TokenKind::Group:
      return t->delimiter != Delimiter::Brace;
    case TokenKind::Literal:
      return true;
    case TokenKind::Punct: {
      const char c = t->text[0];
      return c == '&' || c == '-' || c == '.' || c == '<' || c == '|' || (c == ':' && op_at(t, "::"));
    }
    case TokenKind::Ident: {
      const std::string_view s = t->text;
      return !reserved(s) || text_is(s, "_") || text_is(s, "ref") || text_is(s, "mut") || text_is(s, "box") ||
             text_is(s, "self") || text_is(s, "Self") || text_is(s, "super") || text_is(s, "crate") ||
             text_is(s, "true") || text_is(s, "false");
    }
    default:
      return false;
  }
}

bool Parser::pat_top(bool allow_top_alt) {
  if (allow_top_alt && op("|")) consume_op(1);
  if (!pat_no_alt()) return false;
  while (allow_top_alt && op("|")) {
    consume_op(1);
    if (!pat_no_alt()) return false;
  }
  return true;
}

// The end of a range pattern: a literal, a negative literal, a path, an
// inline const block or a fragment.
bool Parser::pat_range_end() {
  if (literal_at(p_) || kw("true") || kw("false") || none_group()) {
    advance();
    return true;
  }
  if (op("-") && literal_at(p_ + 1)) {
    consume_op(1);
    ++p_;
    return true;
  }
  return path(PathStyle::Expr, nullptr, nullptr);
}

bool Parser::pat_fields() {
  while (!at_end()) {
    if (!outer_attrs()) return false;
    if (op("..")) {
      consume_op(2);
      break;
    }
    if ((is_name(p_) || literal_at(p_)) && op_at(p_ + 1, ":")) {
      ++p_;
      consume_op(1);
      if (!pat_top(true)) return false;
    } else {
      eat_kw("box");
      eat_kw("ref");
      eat_kw("mut");
      if (!name()) return fail("expected identifier");
      ++p_;
    }
    if (!eat_op(",")) break;
  }
  return true;
}

bool Parser::pat_no_alt(bool allow_range) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (p_ == end_) return fail("expected pattern");
  const Token* t = p_;
  bool range_ok = false;  // whether `..=` may follow what was parsed
  auto list = [&] {
    return in_group([&] {
      while (!at_end()) {
        if (!pat_top(true)) return false;
        if (!eat_op(",")) break;
      }
      return true;
    });
  };
  switch (t->kind) {
    case TokenKind::Group:
      if (t->delimiter == Delimiter::Brace) return fail("expected pattern");
      if (t->delimiter == Delimiter::None) {
        const bool simple_path = is_simple_path(t + 1, t + t->offset);
        if (!in_group([&] { return at_end() || pat_top(true); })) return false;
        if (op("::") && any_ident_at(p_ + 2)) {  // `$t::Variant`
          consume_op(2);
          if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
          goto after_path;
        }
        // `$p { x }`, `$p(x)`: a path fragment as a struct pattern's path.
        if (simple_path && (group(Delimiter::Brace) || group(Delimiter::Parenthesis))) goto after_path;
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
      if (op("..=")) {
        consume_op(3);
        return pat_range_end();
      }
      if (op("..")) {
        consume_op(2);
        const Token* n = p_;
        if (literal_at(n) || (punct_at(n, '-') && literal_at(n + 1)) || (is_name(n)) || op_at(n, "::") ||
            ident_at(n, "Self") || ident_at(n, "self") || ident_at(n, "crate") || ident_at(n, "super"))
          return pat_range_end();
        return true;
      }
      if (split('&')) {
        eat_split('&');
        eat_kw("mut");
        return pat_no_alt(false);  // `&0..=9` is ambiguous without parentheses
      }
      if (op("-") && literal_at(p_ + 1)) {
        consume_op(1);
        ++p_;
        range_ok = true;
        break;
      }
      if (op("!")) {  // the never pattern
        consume_op(1);
        return true;
      }
      if (split('<') || op("::")) {
        if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
        goto after_path;
      }
      return fail("expected pattern");
    case TokenKind::Ident: {
      const std::string_view s = t->text;
      if (text_is(s, "_")) {
        ++p_;
        return true;
      }
      if (text_is(s, "true") || text_is(s, "false")) {
        ++p_;
        range_ok = true;
        break;
      }
      if (text_is(s, "box")) {
        ++p_;
        return pat_no_alt();
      }
      if (text_is(s, "ref") || text_is(s, "mut")) {
        eat_kw("ref");
        eat_kw("mut");
        if (!name()) return fail("expected identifier");
        ++p_;
        if (op("@")) {
          consume_op(1);
          return pat_no_alt();
        }
        return true;
      }
      if (is_name(t)) {
        const Token* n = t + 1;
        const bool pathy = op_at(n, "::") || group_at(n, Delimiter::Parenthesis) ||
                           group_at(n, Delimiter::Brace) || (punct_at(n, '!') && !op_at(n, "!=")) ||
                           op_at(n, "..") || op_at(n, "..=") || op_at(n, "...");
        if (!pathy) {
          ++p_;
          if (op("@")) {
            consume_op(1);
            return pat_no_alt();
          }
          return true;
        }
      } else if (!text_is(s, "self") && !text_is(s, "Self") && !text_is(s, "super") && !text_is(s, "crate")) {
        return fail("expected pattern");
      }
      if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
      goto after_path;
    }
    default:
      return fail("expected pattern");
  }
  goto range;
after_path:
  if (punct_at(p_, '!') && !op("!=") && p_ + 1 != end_ && p_[1].kind == TokenKind::Group &&
      p_[1].delimiter != Delimiter::None) {
    consume_op(1);
    advance();
    return true;
  }
  if (group(Delimiter::Parenthesis)) return list();
  if (group(Delimiter::Brace)) return in_group([&] { return pat_fields(); });
  range_ok = true;
range:
  if (range_ok && allow_range) {
    if (op("..=") || op("...")) {
      consume_op(3);
      return pat_range_end();
    }
    if (op("..")) {
      consume_op(2);
      const Token* n = p_;
      if (literal_at(n) || (punct_at(n, '-') && literal_at(n + 1)) || is_name(n) || op_at(n, "::") ||
          ident_at(n, "Self") || ident_at(n, "self") || ident_at(n, "crate") || ident_at(n, "super") ||
          group_at(n, Delimiter::None))
        return pat_range_end();
    }
  }
  return true;
}

}  // namespace wembic::syntax::detail

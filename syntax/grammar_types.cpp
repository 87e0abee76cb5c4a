// Types. The signature's types are built into a tree (out != nullptr); the
// body's are only checked, with no allocation.
#include "syntax/ident.h"
#include "syntax/parser.h"

namespace wembic::syntax::detail {

bool Parser::can_begin_type(const Token* t) const {
  if (t == end_) return false;
  switch (t->kind) {
    case TokenKind::Group:
      return t->delimiter != Delimiter::Brace;
    case TokenKind::Punct: {
      const char c = t->text[0];
      return c == '!' || c == '*' || c == '&' || c == '<' || (c == ':' && op_at(t, "::"));
    }
    case TokenKind::Ident: {
      const std::string_view s = t->text;
      if (!reserved(s)) return true;
      return text_is(s, "fn") || text_is(s, "unsafe") || text_is(s, "extern") || text_is(s, "for") ||
             text_is(s, "impl") || text_is(s, "Self") || text_is(s, "self") || text_is(s, "super") ||
             text_is(s, "crate") || text_is(s, "_");
    }
    default:
      return false;
  }
}

bool Parser::type(bool allow_plus, Type* out) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  const Token* start = p_;
  if (!type_inner(allow_plus, out)) return false;
  if (out) out->range = TokenRange{index(start), index(p_)};
  return true;
}

bool Parser::ret_type(bool allow_plus, Type* out) {
  consume_op(2);  // `->`
  return type(allow_plus, out);
}

bool Parser::type_inner(bool allow_plus, Type* out) {
  using K = Type::Kind;
  auto set = [&](K k) {
    if (out) out->kind = k;
  };
  auto elem = [&]() -> Type* { return out ? &out->elems.emplace_back() : nullptr; };
  // A trait object's further bounds after its first trait (`Tr + Send`).
  auto more_bounds = [&]() {
    if (allow_plus && op("+")) {
      consume_op(1);
      set(K::TraitObject);
      return bounds(true);
    }
    return true;
  };
  if (p_ == end_) return fail("expected type");
  const Token* t = p_;
  if (t->kind == TokenKind::Group) {
    switch (t->delimiter) {
      case Delimiter::None: {
        set(K::Group);
        if (out) out->group = index(t);
        Type* inner = elem();
        if (!in_group([&] { return type(true, inner); })) return false;
        if (op("::") && any_ident_at(p_ + 2)) {  // `$t::Assoc`
          consume_op(2);
          if (!path(PathStyle::Type, nullptr, nullptr)) return false;
        }
        return more_bounds();
      }
      case Delimiter::Parenthesis: {
        int count = 0;
        bool trailing = false;
        if (!in_group([&] {
              while (!at_end()) {
                if (!type(true, elem())) return false;
                ++count;
                trailing = false;
                if (!eat_op(",")) break;
                trailing = true;
              }
              return true;
            }))
          return false;
        if (count == 1 && !trailing) {
          set(K::Paren);
          return more_bounds();
        }
        set(K::Tuple);
        return true;
      }
      case Delimiter::Bracket: {
        bool array = false;
        Type* inner = elem();
        if (!in_group([&] {
              if (!type(true, inner)) return false;
              if (eat_op(";")) {
                array = true;
                return expr(kNoRestriction);
              }
              return true;
            }))
          return false;
        set(array ? K::Array : K::Slice);
        return true;
      }
      case Delimiter::Brace:
        return fail("expected type");
    }
  }
  if (lifetime()) {  // `'a + Trait`, a trait object led by its lifetime bound
    set(K::TraitObject);
    return bounds(allow_plus);
  }
  if (t->kind == TokenKind::Punct) {
    switch (t->text[0]) {
      case '!':
        consume_op(1);
        set(K::Never);
        return true;
      case '*':
        consume_op(1);
        if (!eat_kw("const") && !eat_kw("mut")) return fail("expected one of `const`, `mut`");
        set(K::Ptr);
        return type(false, elem());
      case '&':
        eat_split('&');
        if (lifetime()) eat_lifetime();
        eat_kw("mut");
        set(K::Reference);
        return type(false, elem());
      case '<':
        break;
      case ':':
        if (op("::")) break;
        return fail("expected type");
      default:
        return fail("expected type");
    }
  }
  if (t->kind == TokenKind::Literal) return fail("expected type");
  if (t->kind == TokenKind::Ident) {
    const std::string_view s = t->text;
    if (text_is(s, "_")) {
      ++p_;
      set(K::Infer);
      return true;
    }
    if (text_is(s, "fn") || text_is(s, "unsafe") || text_is(s, "extern")) {
      set(K::BareFn);
      return bare_fn_type();
    }
    if (text_is(s, "for")) {
      if (!for_binder()) return false;
      if (kw("fn") || kw("unsafe") || kw("extern")) {
        set(K::BareFn);
        return bare_fn_type();
      }
      set(K::TraitObject);
      if (!path(PathStyle::Type, nullptr, nullptr)) return false;
      return more_bounds();
    }
    if (text_is(s, "const") && (is_name(t + 1) || op_at(t + 1, "::") || ident_at(t + 1, "for"))) {
      // `const Trait`: a trait object with the (unstable) const modifier, as
      // the compiler's parser reads it.
      set(K::TraitObject);
      return bounds(allow_plus);
    }
    if (text_is(s, "impl")) {
      ++p_;
      set(K::ImplTrait);
      if (!bounds(allow_plus)) return false;
      if (p_ == t + 1) return fail("at least one trait must be specified");
      return true;
    }
    if (text_is(s, "dyn") && !op_at(t + 1, "::") && t + 1 != end_ &&
        (lifetime_at(t + 1) || punct_at(t + 1, '?') || group_at(t + 1, Delimiter::Parenthesis) ||
         group_at(t + 1, Delimiter::None) || ident_at(t + 1, "for") || is_name(t + 1) ||
         ident_at(t + 1, "Self") || ident_at(t + 1, "self") || ident_at(t + 1, "super") ||
         ident_at(t + 1, "crate") || op_at(t + 1, "::"))) {
      ++p_;
      set(K::TraitObject);
      return bounds(allow_plus);
    }
    if (reserved(s) && !text_is(s, "self") && !text_is(s, "Self") && !text_is(s, "super") &&
        !text_is(s, "crate"))
      return fail("expected type");
  }
  // A path, a qualified path, or a macro.
  set(K::Path);
  TokenRange qself_scratch;
  if (!path(PathStyle::Type, out ? &out->path : nullptr, out ? &out->qself : &qself_scratch)) return false;
  if (punct_at(p_, '!') && !op("!=") && p_ + 1 != end_ && p_[1].kind == TokenKind::Group &&
      p_[1].delimiter != Delimiter::None) {
    consume_op(1);
    set(K::Macro);
    advance();
    return true;
  }
  return more_bounds();
}

bool Parser::bare_fn_type() {
  eat_kw("unsafe");
  if (eat_kw("extern")) {
    if (!abi_string()) return false;
  }
  if (!eat_kw("fn")) return fail("expected `fn`");
  if (!group(Delimiter::Parenthesis)) return fail("expected `(`");
  if (!in_group([&] {
        while (!at_end()) {
          if (!outer_attrs()) return false;
          if (op("...")) {
            consume_op(3);
            break;
          }
          if ((is_name(p_) || kw("_")) && op_at(p_ + 1, ":")) {
            ++p_;
            consume_op(1);
          }
          if (!type(true, nullptr)) return false;
          if (!eat_op(",")) break;
        }
        return true;
      }))
    return false;
  if (op("->")) return ret_type(false, nullptr);
  return true;
}

}  // namespace wembic::syntax::detail

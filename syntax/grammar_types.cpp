// Types. The signature's types are built into a tree (out != nullptr); the
// body's are only checked, with no allocation.
#include "syntax/parser.h"

namespace wembic::syntax::detail {

bool Parser::type(bool allow_plus, Type* out, TypeShape* shape) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  const Token* start = p_;
  TypeShape scratch = TypeShape::Other;
  if (!type_inner(allow_plus, out, shape ? shape : &scratch)) return false;
  if (out) out->range = TokenRange{index(start), index(p_)};
  return true;
}

// The caller must have seen `->` already: the two entries are consumed without a test.
bool Parser::ret_type(bool allow_plus, Type* out) {
  consume_op(2);  // `->`
  return type(allow_plus, out);
}

bool Parser::type_inner(bool allow_plus, Type* out, TypeShape* shape) {
  using K = Type::Kind;
  auto set = [&](K k) {
    if (out) out->kind = k;
  };
  auto elem = [&]() -> Type* { return out ? &out->elems.emplace_back() : nullptr; };
  // A trait object's further bounds after its first trait (`Tr + Send`).
  auto more_bounds = [&]() {
    if (allow_plus && at_op("+")) {
      consume_op(1);
      set(K::TraitObject);
      *shape = TypeShape::Other;
      return bounds(true);
    }
    return true;
  };
  // A trait object without `dyn` that starts the way a bound does
  // (`?Sized`, `for<'a> Tr<'a>`, `const Tr`): one bound, then any more.
  auto bare_object = [&](bool binder) {
    set(K::TraitObject);
    if (!(binder ? trait_bound(true) : bound())) return false;
    *shape = TypeShape::Bound;
    return more_bounds();
  };
  if (p_ == end_) return fail(msg::kExpectedType);
  const Token* t = p_;
  if (t->kind == TokenKind::Group) {
    switch (t->delimiter) {
      case Delimiter::None: {
        set(K::Group);
        if (out) out->group = index(t);
        Type* inner = elem();
        // A `$t:ty` is what it holds, also before a `+` in parentheses.
        if (!in_group([&] { return type(true, inner, shape); })) return false;
        if (at_op("::") && any_ident_at(p_ + 2)) {  // `$t::Assoc`
          consume_op(2);
          if (!path(PathStyle::Type, nullptr, nullptr)) return false;
        }
        return more_bounds();
      }
      case Delimiter::Parenthesis: {
        int count = 0;
        bool trailing = false;
        TypeShape first = TypeShape::Other;
        if (!in_group([&] {
              while (!at_end()) {
                if (!type(true, elem(), count == 0 ? &first : nullptr)) return false;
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
          if (allow_plus && at_op("+") && first != TypeShape::Bound) return fail(msg::kPathBeforePlus);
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
        return fail(msg::kExpectedType);
    }
  }
  if (at_lifetime()) {  // `'a + Trait`, a trait object led by its lifetime bound
    if (!op_at(past_lifetime(p_), "+")) return fail(msg::kExpectedType);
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
        if (!eat(Tok::Const) && !eat(Tok::Mut)) return fail(msg::kExpectedPointerKind);
        set(K::Ptr);
        return type(false, elem());
      case '&':
        eat_split('&');
        if (at_lifetime()) eat_lifetime();
        if (!eat_pinned()) eat(Tok::Mut);
        set(K::Reference);
        return type(false, elem());
      case '?':
      case '~':
        return bare_object(false);
      case '<':
        break;
      case ':':
        if (at_op("::")) break;
        return fail(msg::kExpectedType);
      default:
        return fail(msg::kExpectedType);
    }
  }
  if (t->kind == TokenKind::Literal) return fail(msg::kExpectedType);
  // A name goes straight to the path: every word tested below but `dyn`
  // (a name before the 2018 edition) is reserved.
  if (t->kind == TokenKind::Ident && (is_reserved(t->tok) || t->tok == Tok::Dyn)) {
    const Tok s = t->tok;
    if (s == Tok::Underscore) {
      ++p_;
      set(K::Infer);
      return true;
    }
    if (s == Tok::Unsafe && punct_at(t + 1, '<')) {  // `unsafe<'a> T`, an unsafe binder (gated)
      advance();
      if (!generic_params(nullptr)) return false;
      return type(allow_plus, elem());
    }
    if (s == Tok::Fn || s == Tok::Unsafe || s == Tok::Extern) {
      set(K::BareFn);
      return bare_fn_type();
    }
    if (s == Tok::For) {
      if (!for_binder()) return false;
      if (at(Tok::Fn) || at(Tok::Unsafe) || at(Tok::Extern)) {
        set(K::BareFn);
        return bare_fn_type();
      }
      return bare_object(true);
    }
    if (s == Tok::Const && (is_name(t + 1) || op_at(t + 1, "::") || tok_at(t + 1, Tok::For))) {
      // `const Trait`: a trait object with the (unstable) const modifier, as
      // the compiler's parser reads it.
      return bare_object(false);
    }
    if (s == Tok::Impl) {
      ++p_;
      set(K::ImplTrait);
      if (!bounds(allow_plus)) return false;
      if (p_ == t + 1) return fail(msg::kImplWithoutTrait);
      return true;
    }
    if (s == Tok::Dyn && !op_at(t + 1, "::") && (tok_at(t + 1, kDynBoundFirst) || const_modifier_at(t + 1))) {
      ++p_;
      set(K::TraitObject);
      return bounds(allow_plus);
    }
    if (is_reserved(s) && !kPathKeyword.contains(s)) return fail(msg::kExpectedType);
  }
  // A path, a qualified path, or a macro.
  set(K::Path);
  const bool qualified = at_split('<');
  TokenRange qself_scratch;
  if (!path(PathStyle::Type, out ? &out->path : nullptr, out ? &out->qself : &qself_scratch)) return false;
  if (at_macro_bang()) {
    consume_op(1);
    set(K::Macro);
    advance();
    return true;
  }
  if (!qualified) *shape = TypeShape::Bound;
  return more_bounds();
}

bool Parser::bare_fn_type() {
  eat(Tok::Unsafe);
  if (eat(Tok::Extern)) skip_abi_string();
  if (!eat(Tok::Fn)) return fail(msg::kExpectedFn);
  if (!at_group(Delimiter::Parenthesis)) return fail(msg::kExpectedOpenParen);
  if (!in_group([&] {
        return comma_list([&] {
          if (!outer_attrs()) return false;
          if (eat_op("...")) return at_end() || fail_unexpected();  // C variadics, last
          if ((is_name(p_) || at(Tok::Underscore)) && op_at(p_ + 1, ":")) {
            advance();
            consume_op(1);
          }
          return type(true, nullptr);
        });
      }))
    return false;
  if (at_op("->")) return ret_type(false, nullptr);
  return true;
}

}  // namespace wembic::syntax::detail

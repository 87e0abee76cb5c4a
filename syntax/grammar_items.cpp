// Items: the annotated function item with its signature tree, and every item
// that may stand inside a function body.
#include "syntax/parser.h"

namespace wembic::syntax::detail {

bool Parser::at_fn_qualifiers(bool allow_safe) const {
  const Token* t = p_;
  // const? async? gen? (unsafe|safe)? (extern "abi"?)? fn, where `const safe`
  // is a constant named `safe`.
  if (tok_at(t, Tok::Const)) ++t;
  const Token* after_const = t;
  if (tok_at(t, Tok::Async)) ++t;
  if (tok_at(t, Tok::Gen)) ++t;
  if (tok_at(t, Tok::Unsafe) || (allow_safe && tok_at(t, Tok::Safe) && (t != after_const || t == p_))) ++t;
  if (tok_at(t, Tok::Extern)) {
    ++t;
    if (tok_at(t, kAbiFirst)) t = after(t);
  }
  return tok_at(t, Tok::Fn);
}

bool Parser::items_in_braces(ItemContext ctx) {
  if (!at_group(Delimiter::Brace)) return fail(msg::kExpectedOpenBrace);
  return in_group([&] {
    if (!inner_attrs()) return false;
    while (!at_end())
      if (!item(ctx)) return false;
    return true;
  });
}

bool Parser::item(ItemContext ctx) {
  if (!outer_attrs()) return false;
  const Parsed r = opt_item(ctx);
  if (r == Parsed::No) return fail(msg::kExpectedItem);
  return r == Parsed::Ok;
}

// A `$i:item` fragment: the item inside, if the group holds one (with its
// attributes). Nothing is consumed when it does not.
Parsed Parser::item_fragment(ItemContext ctx) {
  // The cursor and the end are narrowed to the group's contents by hand instead of through
  // in_group, because a No must be able to put the cursor back on the group.
  const Token* g = p_;
  const Token* saved_end = end_;
  p_ = g + 1;
  end_ = g + g->offset;
  // In a block a macro call is a statement's expression, but one that ends
  // in `;` inside the group is an item (no expression fragment holds a `;`).
  const bool item_macro = ctx == ItemContext::Block && g->offset > 1 && punct_at(end_ - 1, ';');
  // Free lets opt_item take the macro call as an item; with Block it would answer No. For `$i`
  // holding `m!(x);` the last token inside is `;`, so the Free rule applies.
  Parsed r = outer_attrs() ? opt_item(item_macro ? ItemContext::Free : ctx) : Parsed::Failed;
  // An item has to fill the whole group; tokens left behind it are an error, not a second item.
  if (r == Parsed::Ok && !at_end()) r = fail_unexpected() ? Parsed::Ok : Parsed::Failed;
  // On No this also undoes any attributes read inside the group. end_ is restored on every
  // outcome, or the caller would go on with the group's end as its own.
  p_ = r == Parsed::No ? g : after(g);
  end_ = saved_end;
  return r;
}

// The one item rule, after the attributes: decides whether an item starts
// here and parses it. In a block, what may also begin an expression (`unsafe
// {`, `const {`, `static ||`, a macro call) is left to the expression rule:
// then nothing is consumed and the answer is No.
Parsed Parser::opt_item(ItemContext ctx) {
  DepthGuard guard(*this);
  if (!guard.ok) return Parsed::Failed;
  if (ctx == ItemContext::Block && !at_block_item()) return Parsed::No;
  if (at(kFragment) && !vis_fragment_at(p_)) {
    const Parsed r = item_fragment(ctx);
    if (r != Parsed::No) return r;
  }
  const Token* start = p_;
  if (!visibility()) return Parsed::Failed;
  const bool has_vis = p_ != start;
  // A statement that starts with `safe` is an expression's: the word is a
  // name there, and a qualifier after a visibility only.
  const bool safe_ok = ctx != ItemContext::Block || has_vis;
  auto parsed = [](bool ok) { return ok ? Parsed::Ok : Parsed::Failed; };
  // No item here: nothing was consumed, unless a visibility wants one.
  auto none = [&] { return has_vis ? parsed(fail(msg::kExpectedItem)) : Parsed::No; };
  if (at_end()) return none();
  const Tok s = p_->tok;
  const Token* n = p_ + 1;
  const bool assoc = ctx == ItemContext::Trait || ctx == ItemContext::Impl || ctx == ItemContext::Foreign;
  if (assoc) {
    // Associated and foreign items: functions, constants or statics, types,
    // delegations and macro invocations only.
    const bool fn = at_fn_qualifiers(safe_ok);
    const bool allowed =
        fn || s == Tok::Type || s == Tok::Default ||
        (ctx == ItemContext::Foreign
             ? (s == Tok::Static || ((s == Tok::Safe || s == Tok::Unsafe) && tok_at(n, Tok::Static)))
             : s == Tok::Const || s == Tok::Final || at_reuse());
    const bool macro =
        at(kMacroPathFirst) && !(s == Tok::MacroRules && is_name(n + 1)) && (op_at(n, "::") || op_at(n, "!"));
    if (!allowed && !macro) return none();
  }
  const bool in_block = ctx == ItemContext::Block;
  switch (s) {
    case Tok::Use:
      if (in_block && punct_at(n, '|')) return none();  // a `use` closure
      advance();
      if (!use_tree()) return Parsed::Failed;
      return parsed(expect_op(";"));
    case Tok::Extern:
      if (tok_at(n, Tok::Crate)) return parsed(extern_crate());
      if (at_foreign_block()) return parsed(foreign_block());
      break;
    case Tok::Unsafe:
      if (at_foreign_block()) return parsed(foreign_block());
      if (tok_at(n, Tok::Mod)) return parsed(mod_item());
      if (trait_front_at(p_)) return parsed(trait_item());
      if (tok_at(n, Tok::Impl)) return parsed(impl_item());
      break;
    case Tok::Mod:
      return parsed(mod_item());
    case Tok::Struct:
      return parsed(struct_item());
    case Tok::Union:
      // `union` is a name too: an item only as `union U {`, `union U<`, `union U where`.
      if (is_name(n) &&
          (punct_at(n + 1, '<') || group_at(n + 1, Delimiter::Brace) || tok_at(n + 1, Tok::Where)))
        return parsed(struct_item());
      break;
    case Tok::Enum:
      return parsed(enum_item());
    case Tok::Auto:
    case Tok::Trait:
      if (trait_front_at(p_)) return parsed(trait_item());
      break;
    case Tok::Impl:
      // `impl(crate) trait`: who may implement the trait (behind a feature
      // gate); `impl(A, B) {}` stays an impl of a tuple.
      if (group_at(n, Delimiter::Parenthesis) && trait_front_at(after(n))) return parsed(trait_item());
      return parsed(impl_item());
    case Tok::Type:
      if (tok_at(n, Tok::Const)) {  // `type const N: T = ...;` (gated)
        advance();
        return parsed(const_item());
      }
      return parsed(type_alias());
    case Tok::Const:
      if (at_fn_qualifiers(safe_ok)) break;
      if (!assoc && trait_front_at(p_)) return parsed(trait_item());
      if (!assoc && (tok_at(n, Tok::Impl) || (tok_at(n, Tok::Unsafe) && tok_at(n + 1, Tok::Impl))))
        return parsed(impl_item());
      // `const {`, `const || ...`, `const move ||`, `const $b`: an expression.
      if (group_at(n, Delimiter::Brace) || punct_at(n, '|') || tok_at(n, kConstClosureNext) ||
          tok_at(n, kAnyInvisible))
        return none();
      return parsed(const_item());
    case Tok::Static:
      if (punct_at(n, '|') || tok_at(n, Tok::Move) || tok_at(n, Tok::Use)) return none();  // a closure
      return parsed(static_item());
    case Tok::Safe:
      if (safe_ok && tok_at(n, Tok::Static)) return parsed(static_item());
      break;
    case Tok::Macro:
      return parsed(macro_item());
    case Tok::MacroRules:
      if (punct_at(n, '!') && is_name(n + 1)) return parsed(macro_rules());
      break;
    case Tok::Default:
    case Tok::Final:  // `final fn`, an associated function no impl overrides (gated)
      // `default` is a name in a block, `final` a reserved word anywhere.
      if ((s == Tok::Final || !in_block) && tok_at(n, s == Tok::Final ? kFinalItem : kDefaultItem)) {
        advance();
        const Parsed r = opt_item(ctx);
        return r == Parsed::No ? parsed(fail(msg::kExpectedItem)) : r;
      }
      break;
    case Tok::Ident:
      if (at_reuse()) return parsed(delegation());
      break;
    default:
      break;
  }
  if (at_fn_qualifiers(safe_ok)) return parsed(fn_rest(ctx, false, nullptr));
  if (s == Tok::Unsafe && tok_at(n, Tok::Static) && ctx == ItemContext::Foreign) return parsed(static_item());
  // A macro invocation item; in a block, a statement's expression unless a
  // visibility stands before it.
  if ((in_block && !has_vis) || !(at(kMacroPathFirst) || at_op("::"))) return none();
  if (!path(PathStyle::Mod, nullptr, nullptr)) return Parsed::Failed;
  if (!at_op("!")) return parsed(fail(msg::kExpectedItem));
  consume_op(1);
  const bool brace = at_group(Delimiter::Brace);
  if (!macro_args()) return Parsed::Failed;
  return parsed(brace || expect_op(";"));
}

bool Parser::extern_crate() {
  p_ += 2;  // `extern crate`
  if (!at_name() && !at(Tok::SelfValue)) return fail(msg::kExpectedIdentifier);
  advance();
  if (eat(Tok::As)) {
    if (!at_name() && !at(Tok::Underscore)) return fail(msg::kExpectedIdentifier);
    advance();
  }
  return expect_op(";");
}

bool Parser::at_foreign_block() const {
  // Walks the optional `unsafe` and ABI string up to the `{`, because `extern "C"` alone does not
  // tell a block from a function.
  const Token* t = tok_at(p_, Tok::Unsafe) ? p_ + 1 : p_;
  if (!tok_at(t, Tok::Extern)) return false;
  ++t;
  if (tok_at(t, kAbiFirst)) t = after(t);
  return group_at(t, Delimiter::Brace);
}

bool Parser::foreign_block() {
  eat(Tok::Unsafe);
  advance();  // `extern`
  skip_abi_string();
  return items_in_braces(ItemContext::Foreign);
}

bool Parser::mod_item() {
  eat(Tok::Unsafe);
  advance();  // `mod`
  if (!expect_name()) return false;
  if (eat_op(";")) return true;
  return items_in_braces(ItemContext::Free);
}

bool Parser::struct_item() {
  const bool is_struct = at(Tok::Struct);
  advance();
  if (!expect_name()) return false;
  if (at_split('<') && !generic_params(nullptr)) return false;
  return struct_body(is_struct);
}

bool Parser::enum_item() {
  advance();  // `enum`
  if (!expect_name()) return false;
  if (at_split('<') && !generic_params(nullptr)) return false;
  if (at(Tok::Where) && !where_clause()) return false;
  if (!at_group(Delimiter::Brace)) return fail(msg::kExpectedOpenBrace);
  return in_group([&] {
    return comma_list([&] {
      if (!outer_attrs()) return false;
      if (!visibility()) return false;
      if (!expect_name()) return false;
      if (at_group(Delimiter::Brace)) {
        if (!in_group([&] { return named_fields(); })) return false;
      } else if (at_group(Delimiter::Parenthesis)) {
        if (!in_group([&] { return tuple_fields(); })) return false;
      }
      return !eat_op("=") || expr(kNoRestriction);
    });
  });
}

// `const? unsafe? auto? trait` at t: the front of a trait item (after its
// `impl(...)` restriction, if any).
bool Parser::trait_front_at(const Token* t) const {
  if (tok_at(t, Tok::Const)) ++t;
  if (tok_at(t, Tok::Unsafe)) ++t;
  if (tok_at(t, Tok::Auto)) ++t;
  return tok_at(t, Tok::Trait);
}

bool Parser::trait_item() {
  const bool restricted = at(Tok::Impl);
  if (restricted) {
    advance();
    if (!in_group([&] { return impl_restriction(); })) return false;
  }
  eat(Tok::Const);
  eat(Tok::Unsafe);
  eat(Tok::Auto);
  advance();  // `trait`
  if (!expect_name()) return false;
  if (at_split('<') && !generic_params(nullptr)) return false;
  if (eat_op(":") && !bounds(true)) return false;
  if (at_op("=")) {  // a trait alias, which no `impl` restriction may name
    if (restricted) return fail(msg::kBadImplRestriction);
    consume_op(1);
    if (!bounds(true)) return false;
    if (at(Tok::Where) && !where_clause()) return false;
    return expect_op(";");
  }
  if (at(Tok::Where) && !where_clause()) return false;
  return items_in_braces(ItemContext::Trait);
}

// What an `impl(...)` restriction names: `crate`, `self`, `super` or `in`
// and a path, as a visibility does.
bool Parser::impl_restriction() {
  if (at(Tok::In)) {
    ++p_;
    return path(PathStyle::Mod, nullptr, nullptr);
  }
  if (!at(Tok::Crate) && !at(Tok::SelfValue) && !at(Tok::Super)) return fail(msg::kBadImplRestriction);
  ++p_;
  return true;
}

bool Parser::impl_item() {
  eat(Tok::Const);
  const bool is_unsafe = eat(Tok::Unsafe);
  advance();  // `impl`
  if (at_generic_params() && !generic_params(nullptr)) return false;
  eat(Tok::Const);
  if (at_op("!") && !group_at(p_ + 1, Delimiter::Brace)) {
    consume_op(1);
    if (!path(PathStyle::Type, nullptr, nullptr)) return false;
    if (!expect(Tok::For, msg::kExpectedFor)) return false;
    if (!type(true, nullptr)) return false;
  } else {
    const Token* self_type = p_;
    if (!type(true, nullptr)) return false;
    if (eat(Tok::For)) {
      if (!type(true, nullptr)) return false;
    } else if (is_unsafe) {  // an inherent impl has no safety to promise; blamed at its type
      p_ = self_type;
      return fail(msg::kUnsafeInherentImpl);
    }
  }
  if (at(Tok::Where) && !where_clause()) return false;
  return items_in_braces(ItemContext::Impl);
}

bool Parser::const_item() {
  advance();  // `const`
  if (!at_name() && !at(Tok::Underscore)) return fail(msg::kExpectedIdentifier);
  advance();
  if (at_split('<') && !generic_params(nullptr)) return false;
  if (!expect_op(":")) return false;
  if (!type(true, nullptr)) return false;
  if (eat_op("=") && !expr(kNoRestriction)) return false;
  if (at(Tok::Where) && !where_clause()) return false;
  return expect_op(";");
}

bool Parser::static_item() {
  if (!at(Tok::Static)) advance();  // `safe` or `unsafe`
  advance();
  eat(Tok::Mut);
  if (!expect_name()) return false;
  if (!expect_op(":")) return false;
  if (!type(true, nullptr)) return false;
  if (eat_op("=") && !expr(kNoRestriction)) return false;
  return expect_op(";");
}

bool Parser::type_alias() {
  advance();  // `type`
  if (!expect_name()) return false;
  if (at_split('<') && !generic_params(nullptr)) return false;
  if (eat_op(":") && !bounds(true)) return false;
  if (at(Tok::Where) && !where_clause()) return false;
  if (eat_op("=") && !type(true, nullptr)) return false;
  if (at(Tok::Where) && !where_clause()) return false;
  return expect_op(";");
}

// `macro m(...) { ... }` or `macro m { ... }`: a declarative macro of the
// newer form (behind a feature gate), its rules as free as a macro call's.
bool Parser::macro_item() {
  advance();  // `macro`
  if (!expect_name()) return false;
  if (at_group(Delimiter::Parenthesis)) {
    advance();
    if (!at_group(Delimiter::Brace)) return fail(msg::kExpectedOpenBrace);
  } else if (!at_group(Delimiter::Brace)) {
    Expected e;
    e.add(wanted::kOpenParen);
    e.add(wanted::kOpenBrace);
    return fail_expected(e);
  }
  advance();
  return true;
}

// `reuse PATH;` and its forms: functions delegated to another's (behind a
// feature gate), one, a list (`reuse Tr::{a, b as c}`), all of a trait's
// (`reuse Tr::*`) or a whole impl (`reuse impl Tr for S`), each with the
// block that makes the receiver, or none.
bool Parser::delegation() {
  advance();  // `reuse`
  if (at(Tok::Impl)) {
    advance();
    if (at_generic_params() && !generic_params(nullptr)) return false;
    if (!path(PathStyle::Type, nullptr, nullptr) || !expect(Tok::For, msg::kExpectedFor) ||
        !type(true, nullptr))
      return false;
  } else {
    if (!path(PathStyle::Expr, nullptr, nullptr)) return false;
    if (at_op("::") && punct_at(p_ + 2, '*')) {
      consume_op(2);
      consume_op(1);
    } else if (at_op("::") && group_at(p_ + 2, Delimiter::Brace)) {
      consume_op(2);
      auto renamed = [&] {
        if (!at_name() && !at(Tok::SelfValue)) return fail(msg::kExpectedIdentifier);
        advance();
        if (eat(Tok::As)) {
          if (!expect_name()) return false;
        }
        return true;
      };
      if (!in_group([&] { return comma_list(renamed); })) return false;
    } else if (eat(Tok::As)) {
      if (!expect_name()) return false;
    }
  }
  return at_block() ? block() : expect_op(";");
}

bool Parser::macro_rules() {
  // opt_item has already matched `macro_rules`, `!` and a name, so the three are skipped without
  // checks.
  advance();  // `macro_rules`
  consume_op(1);
  advance();  // the name
  const bool brace = at_group(Delimiter::Brace);
  if (!macro_args()) return false;
  return brace || expect_op(";");
}

bool Parser::struct_body(bool allow_tuple) {
  if (at(Tok::Where) && !where_clause()) return false;
  if (at_group(Delimiter::Brace)) return in_group([&] { return named_fields(); });
  if (allow_tuple && at_group(Delimiter::Parenthesis)) {
    if (!in_group([&] { return tuple_fields(); })) return false;
    if (at(Tok::Where) && !where_clause()) return false;
    if (!expect_op(";")) return false;
    return true;
  }
  if (allow_tuple && eat_op(";")) return true;
  return fail(allow_tuple ? msg::kExpectedStructBody : msg::kExpectedOpenBrace);
}

bool Parser::named_fields() {
  return comma_list([&] {
    if (!outer_attrs() || !visibility()) return false;
    eat(Tok::Unsafe);
    if (!at_name() && !at(Tok::Underscore)) return fail(msg::kExpectedIdentifier);
    advance();
    if (!expect_op(":") || !type(true, nullptr)) return false;
    return !eat_op("=") || expr(kNoRestriction);  // a default value
  });
}

bool Parser::tuple_fields() {
  return comma_list([&] { return outer_attrs() && visibility() && type(true, nullptr); });
}

bool Parser::use_tree() {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (at_op("::")) consume_op(2);
  for (;;) {
    if (at_op("*")) {
      consume_op(1);
      return true;
    }
    if (at_group(Delimiter::Brace)) {
      return in_group([&] { return comma_list([&] { return use_tree(); }); });
    }
    if (at(Tok::InvisiblePath)) {  // `use $p;`, `use $p::*;`, `use $p::{...};`, as the compiler takes
      if (!in_group([&] { return path(PathStyle::Mod, nullptr, nullptr); })) return false;
      if (at_op("::") && !punct_at(p_ + 2, '*') && !group_at(p_ + 2, Delimiter::Brace)) {
        consume_op(2);
        return fail(msg::kExpectedUseTreeEnd);
      }
    } else if (at(kPathSegment)) {
      advance();
    } else {
      return fail(msg::kExpectedIdentifier);
    }
    if (at_op("::")) {
      consume_op(2);
      continue;
    }
    break;
  }
  if (eat(Tok::As)) {
    if (!at_name() && !at(Tok::Underscore)) return fail(msg::kExpectedIdentifier);
    ++p_;
  }
  return true;
}

// --- functions ---------------------------------------------------------------

bool Parser::fn_rest(ItemContext ctx, bool top, FnItem* out) {
  if (at(Tok::Const)) {
    if (out) out->const_kw = index(p_);
    ++p_;
  }
  if (at(Tok::Async)) {
    if (out) out->async_kw = index(p_);
    ++p_;
  }
  // `gen` and `safe` are a nested function's: the handler's qualifiers are
  // `const`, `async` and `unsafe` only, so there they are where `fn` was
  // expected.
  if (!top) eat(Tok::Gen);
  if (at(Tok::Unsafe)) {
    if (out) out->unsafe_kw = index(p_);
    ++p_;
  } else if (!top) {
    eat(Tok::Safe);
  }
  if (at(Tok::Extern)) {
    if (out) out->extern_kw = index(p_);
    ++p_;
    if (literal_at(p_) || (at_invisible() && p_->offset == 2 && literal_at(p_ + 1))) {
      if (out) out->abi_name = index(literal_at(p_) ? p_ : p_ + 1);
      skip_abi_string();
    }
  }
  if (!at(Tok::Fn)) {
    Expected e;
    e.add(wanted::kFn);
    return fail_expected(e);
  }
  if (out) out->fn_kw = index(p_);
  ++p_;
  if (!at_name()) return fail(msg::kExpectedIdentifier);
  if (out) out->name = index(p_);
  ++p_;
  bool has_generics = false;
  if (at_split('<')) {
    has_generics = true;
    const Token* start = p_;
    std::uint32_t count = 0;
    if (!generic_params(&count)) return false;
    if (out) {
      out->generics = TokenRange{index(start), index(p_)};
      out->generic_param_count = count;
    }
  }
  if (!at_group(Delimiter::Parenthesis)) {
    Expected e;
    e.add(wanted::kOpenParen);
    if (!has_generics) e.add(wanted::kLt);
    return fail_expected(e);
  }
  if (out) out->params_group = index(p_);
  if (!in_group([&] { return fn_params(ctx, top, out); })) return false;
  if (at_op("->")) {
    if (out) {
      out->has_output = true;
      out->arrow = index(p_);
    }
    Type* ty = out ? &out->output.emplace_back() : nullptr;
    if (!ret_type(true, ty)) return false;
  }
  if (at(Tok::Where)) {
    const Token* start = p_;
    if (out) {
      out->has_where = true;
      out->where_kw = index(p_);
    }
    if (!where_clause()) return false;
    if (out) out->where_clause = TokenRange{index(start), index(p_)};
  }
  if (at_block()) {
    if (out) out->body = index(at_group(Delimiter::Brace) ? p_ : p_ + 1);
    return block();
  }
  if (!top && eat_op(";")) return true;
  Expected e;
  if (!out || !out->has_output) e.add(wanted::kArrow);
  if (!out || !out->has_where) e.add(wanted::kWhere);
  if (!top) e.add(wanted::kSemicolon);
  e.add(wanted::kOpenBrace);
  return fail_expected(e);
}

bool Parser::fn_params(ItemContext ctx, bool top, FnItem* out) {
  if (out && !at_end()) {
    // There is at most one parameter more than top-level commas (generic
    // arguments hold some too): reserving that keeps the list from growing.
    std::size_t commas = 0;
    // after() steps over whole groups, so commas inside tuples do not count. `a: u8, b: Map<K, V>`
    // has two commas here and reserves three slots for its two parameters.
    for (const Token* t = p_; t != end_; t = after(t)) commas += punct_at(t, ',');
    out->params.reserve(commas + 1);
  }
  bool first = true;
  return comma_list([&] {
    // The entry is added before its parameter is parsed, so a failure leaves a half-filled one in
    // the list.
    FnArg* arg = out ? &out->params.emplace_back() : nullptr;
    const bool ok = fn_param(ctx, top, first, arg);
    first = false;
    return ok;
  });
}

bool Parser::fn_param(ItemContext ctx, bool top, bool first, FnArg* out) {
  if (!outer_attrs()) return false;
  const Token* start = p_;
  auto finish = [&](FnArg::Kind kind) {
    if (out) {
      out->kind = kind;
      out->range = TokenRange{index(start), index(p_)};
    }
    return true;
  };
  auto self_at = [&](const Token* t) { return tok_at(t, Tok::SelfValue) && !op_at(t + 1, "::"); };
  // Receivers.
  {
    const Token* t = p_;
    bool by_ref = false;
    if (punct_at(t, '&') && glue_len(t) == 1) {
      by_ref = true;
      ++t;
      if (lifetime_at(t)) t = past_lifetime(t);
      if (pinned_at(t)) {
        t += 2;
      } else if (tok_at(t, Tok::Mut)) {
        ++t;
      }
    } else if (tok_at(t, Tok::Mut)) {
      ++t;
    }
    if (self_at(t) && first) {
      if (by_ref) {
        eat_split('&');
        if (at_lifetime()) eat_lifetime();
        if (!eat_pinned()) eat(Tok::Mut);
        ++p_;
        return finish(FnArg::Kind::SelfRef);
      }
      eat(Tok::Mut);
      ++p_;
      if (!at_op(":")) return finish(FnArg::Kind::SelfValue);
      if (out) out->pat = TokenRange{index(start), index(p_)};
      consume_op(1);
      Type* ty = out ? &out->type.emplace_back() : nullptr;
      if (!type(true, ty)) return false;
      return finish(FnArg::Kind::Typed);
    }
  }
  if (at_op("...")) {
    // C variadics belong to foreign functions; the handler grammar has none.
    if (top) return fail(msg::kExpectedPattern);
    consume_op(3);
    return finish(FnArg::Kind::TypeOnly);
  }
  if (ctx == ItemContext::Trait || ctx == ItemContext::Foreign) {
    // Anonymous parameters (2015 trait methods): no `:` before the next `,`.
    bool named = false;
    for (const Token* t = p_; t != end_ && !punct_at(t, ','); t = after(t)) {
      if (op_at(t, ":")) {
        named = true;
        break;
      }
    }
    if (!named) {
      Type* ty = out ? &out->type.emplace_back() : nullptr;
      if (!type(true, ty)) return false;
      return finish(FnArg::Kind::TypeOnly);
    }
  }
  if (!pat_top(false)) return false;
  if (out) out->pat = TokenRange{index(start), index(p_)};
  if (!at_op(":")) return fail(msg::kExpectedColon);
  consume_op(1);
  if (!top && at_op("...")) {
    consume_op(3);
    return finish(FnArg::Kind::Typed);
  }
  Type* ty = out ? &out->type.emplace_back() : nullptr;
  if (!type(true, ty)) return false;
  return finish(FnArg::Kind::Typed);
}

bool Parser::fn_item(FnItem* out) {
  // A whole `$i:item` fragment, perhaps passed down through many macros.
  if (at_invisible() && after(p_) == end_ && p_->offset > 1) {
    // Each wrapper is one recursive call, so long chains of macros are bounded by the same guard
    // as other nesting.
    DepthGuard guard(*this);
    if (!guard.ok) return false;
    return in_group([&] { return fn_item(out); });
  }
  const Token* start = p_;
  if (!outer_attrs()) return false;
  // With no attributes both ends are equal and the range is empty; the same goes for the
  // visibility below. `out` is written without a test, so it must not be null.
  out->attrs = TokenRange{index(start), index(p_)};
  const Token* vis = p_;
  if (!visibility()) return false;
  out->vis = TokenRange{index(vis), index(p_)};
  // Passing true for `top` demands a body and refuses C variadics; the Free context leaves no room
  // for parameters without a name.
  return fn_rest(ItemContext::Free, true, out);
}

}  // namespace wembic::syntax::detail

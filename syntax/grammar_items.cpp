// Items: the annotated function item with its signature tree, and every item
// that may stand inside a function body.
#include "syntax/ident.h"
#include "syntax/parser.h"

namespace wembic::syntax::detail {

bool Parser::fn_qualifiers_follow(bool allow_safe) const {
  const Token* t = p_;
  // const? async? (unsafe|safe)? (extern "abi"?)? fn
  if (ident_at(t, "const")) ++t;
  if (ident_at(t, "async")) ++t;
  if (ident_at(t, "unsafe") || (allow_safe && ident_at(t, "safe"))) ++t;
  if (ident_at(t, "extern")) {
    ++t;
    if (literal_at(t)) ++t;
  }
  return ident_at(t, "fn");
}

bool Parser::items_in_braces(ItemContext ctx) {
  if (!group(Delimiter::Brace)) return fail("expected `{`");
  return in_group([&] {
    if (!inner_attrs()) return false;
    while (!at_end())
      if (!item(ctx)) return false;
    return true;
  });
}

bool Parser::item(ItemContext ctx) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (!outer_attrs()) return false;
  const Token* first = p_;
  // `$i:item` arrives as one invisible group.
  if (none_group() && p_->offset > 1 && !ident_at(p_ + 1, "pub")) {
    const Token* saved = p_;
    const Token* saved_end = end_;
    p_ = saved + 1;
    end_ = saved + saved->offset;
    const bool inner_item = is_item_start() || punct_at(p_, '#');
    p_ = saved;
    end_ = saved_end;
    if (inner_item) return in_group([&] { return item(ctx); });
  }
  if (!visibility()) return false;
  return item_after_vis(ctx, first);
}

bool Parser::item_after_vis(ItemContext ctx, const Token* first) {
  (void)first;
  if (p_ == end_) return fail("expected item");
  const Token* t = p_;
  const Token* n = t + 1;
  if (t->kind == TokenKind::Ident && ctx != ItemContext::Free) {
    // Associated and foreign items: functions, constants or statics, types
    // and macro invocations only.
    const std::string_view s = t->text;
    const bool fn = fn_qualifiers_follow(ctx == ItemContext::Foreign);
    const bool allowed = fn || text_is(s, "type") || text_is(s, "default") ||
                         (ctx == ItemContext::Foreign
                              ? (text_is(s, "static") ||
                                 ((text_is(s, "safe") || text_is(s, "unsafe")) && ident_at(n, "static")))
                              : (text_is(s, "const")));
    const bool macro = !reserved(s) && !(text_is(s, "macro_rules") && is_name(n + 1)) &&
                       (op_at(n, "::") || (punct_at(n, '!') && !op_at(n, "!=")));
    if (!allowed && !macro) return fail("expected item");
  }
  if (t->kind == TokenKind::Ident) {
    const std::string_view s = t->text;
    if (text_is(s, "use")) {
      ++p_;
      if (!use_tree()) return false;
      if (!eat_op(";")) return fail("expected `;`");
      return true;
    }
    if (text_is(s, "extern") && ident_at(n, "crate")) {
      p_ += 2;
      if (!name() && !kw("self")) return fail("expected identifier");
      ++p_;
      if (eat_kw("as")) {
        if (!name() && !kw("_")) return fail("expected identifier");
        ++p_;
      }
      if (!eat_op(";")) return fail("expected `;`");
      return true;
    }
    if ((text_is(s, "extern") &&
         (group_at(n, Delimiter::Brace) || (literal_at(n) && group_at(n + 1, Delimiter::Brace)))) ||
        (text_is(s, "unsafe") && ident_at(n, "extern") &&
         (group_at(n + 1, Delimiter::Brace) || (literal_at(n + 1) && group_at(n + 2, Delimiter::Brace))))) {
      eat_kw("unsafe");
      ++p_;
      if (!abi_string()) return false;
      return items_in_braces(ItemContext::Foreign);
    }
    if (text_is(s, "mod") || (text_is(s, "unsafe") && ident_at(n, "mod"))) {
      eat_kw("unsafe");
      ++p_;
      if (!name()) return fail("expected identifier");
      ++p_;
      if (eat_op(";")) return true;
      return items_in_braces(ItemContext::Free);
    }
    if (text_is(s, "struct") || (text_is(s, "union") && is_name(n))) {
      ++p_;
      if (!name()) return fail("expected identifier");
      ++p_;
      if (split('<') && !generic_params(nullptr)) return false;
      return struct_body(text_is(s, "struct"));
    }
    if (text_is(s, "enum")) {
      ++p_;
      if (!name()) return fail("expected identifier");
      ++p_;
      if (split('<') && !generic_params(nullptr)) return false;
      if (kw("where") && !where_clause()) return false;
      if (!group(Delimiter::Brace)) return fail("expected `{`");
      return in_group([&] {
        while (!at_end()) {
          if (!outer_attrs()) return false;
          if (!visibility()) return false;
          if (!name()) return fail("expected identifier");
          ++p_;
          if (group(Delimiter::Brace)) {
            if (!in_group([&] { return named_fields(); })) return false;
          } else if (group(Delimiter::Parenthesis)) {
            if (!in_group([&] { return tuple_fields(); })) return false;
          }
          if (eat_op("=")) {
            if (!expr(kNoRestriction)) return false;
          }
          if (!eat_op(",")) break;
        }
        return true;
      });
    }
    if (text_is(s, "trait") || (text_is(s, "auto") && ident_at(n, "trait")) ||
        (text_is(s, "unsafe") &&
         (ident_at(n, "trait") || (ident_at(n, "auto") && ident_at(n + 1, "trait"))))) {
      eat_kw("unsafe");
      eat_kw("auto");
      ++p_;
      if (!name()) return fail("expected identifier");
      ++p_;
      if (split('<') && !generic_params(nullptr)) return false;
      if (op(":")) {
        consume_op(1);
        if (!bounds(true)) return false;
      }
      if (op("=")) {  // trait alias
        consume_op(1);
        if (!bounds(true)) return false;
        if (kw("where") && !where_clause()) return false;
        if (!eat_op(";")) return fail("expected `;`");
        return true;
      }
      if (kw("where") && !where_clause()) return false;
      return items_in_braces(ItemContext::Trait);
    }
    if (text_is(s, "impl") || (text_is(s, "unsafe") && ident_at(n, "impl"))) {
      eat_kw("unsafe");
      ++p_;
      if (generic_params_follow() && !generic_params(nullptr)) return false;
      eat_kw("const");
      if (op("!") && !group_at(p_ + 1, Delimiter::Brace)) {
        consume_op(1);
        if (!path(PathStyle::Type, nullptr, nullptr)) return false;
        if (!eat_kw("for")) return fail("expected `for`");
        if (!type(true, nullptr)) return false;
      } else {
        if (!type(true, nullptr)) return false;
        if (eat_kw("for")) {
          if (!type(true, nullptr)) return false;
        }
      }
      if (kw("where") && !where_clause()) return false;
      return items_in_braces(ItemContext::Impl);
    }
    if (text_is(s, "const") && !fn_qualifiers_follow(false)) {
      ++p_;
      if (!name() && !kw("_")) return fail("expected identifier");
      ++p_;
      if (split('<') && !generic_params(nullptr)) return false;
      if (!eat_op(":")) return fail("expected `:`");
      if (!type(true, nullptr)) return false;
      if (eat_op("=")) {
        if (!expr(kNoRestriction)) return false;
      }
      if (kw("where") && !where_clause()) return false;
      if (!eat_op(";")) return fail("expected `;`");
      return true;
    }
    if (text_is(s, "static") || ((text_is(s, "safe") || text_is(s, "unsafe")) && ident_at(n, "static"))) {
      if (!text_is(s, "static")) ++p_;
      ++p_;
      eat_kw("mut");
      if (!name()) return fail("expected identifier");
      ++p_;
      if (!eat_op(":")) return fail("expected `:`");
      if (!type(true, nullptr)) return false;
      if (eat_op("=")) {
        if (!expr(kNoRestriction)) return false;
      }
      if (!eat_op(";")) return fail("expected `;`");
      return true;
    }
    if (text_is(s, "type")) {
      ++p_;
      if (!name()) return fail("expected identifier");
      ++p_;
      if (split('<') && !generic_params(nullptr)) return false;
      if (op(":")) {
        consume_op(1);
        if (!bounds(true)) return false;
      }
      if (kw("where") && !where_clause()) return false;
      if (eat_op("=")) {
        if (!type(true, nullptr)) return false;
      }
      if (kw("where") && !where_clause()) return false;
      if (!eat_op(";")) return fail("expected `;`");
      return true;
    }
    if (text_is(s, "macro_rules") && punct_at(n, '!') && is_name(n + 1)) {
      ++p_;
      consume_op(1);
      ++p_;
      const bool brace = group(Delimiter::Brace);
      if (!macro_args()) return false;
      if (!brace && !eat_op(";")) return fail("expected `;`");
      return true;
    }
    if (fn_qualifiers_follow(ctx == ItemContext::Foreign)) return fn_rest(ctx, false, nullptr);
    if (text_is(s, "default") &&
        (ident_at(n, "fn") || ident_at(n, "type") || ident_at(n, "const") || ident_at(n, "impl") ||
         ident_at(n, "unsafe") || ident_at(n, "async") || ident_at(n, "extern"))) {
      ++p_;
      return item_after_vis(ctx, first);
    }
  }
  // A macro invocation item.
  if (is_name(t) || op("::") || ident_at(t, "self") || ident_at(t, "super") || ident_at(t, "crate")) {
    if (!path(PathStyle::Mod, nullptr, nullptr)) return false;
    if (!punct_at(p_, '!') || op("!=")) return fail("expected item");
    consume_op(1);
    const bool brace = group(Delimiter::Brace);
    if (!macro_args()) return false;
    if (!brace && !eat_op(";")) return fail("expected `;`");
    return true;
  }
  return fail("expected item");
}

bool Parser::struct_body(bool allow_tuple) {
  if (kw("where") && !where_clause()) return false;
  if (group(Delimiter::Brace)) return in_group([&] { return named_fields(); });
  if (allow_tuple && group(Delimiter::Parenthesis)) {
    if (!in_group([&] { return tuple_fields(); })) return false;
    if (kw("where") && !where_clause()) return false;
    if (!eat_op(";")) return fail("expected `;`");
    return true;
  }
  if (allow_tuple && eat_op(";")) return true;
  return fail(allow_tuple ? "expected one of `(`, `;`, `{`" : "expected `{`");
}

bool Parser::named_fields() {
  while (!at_end()) {
    if (!outer_attrs()) return false;
    if (!visibility()) return false;
    eat_kw("unsafe");
    if (!name() && !kw("_")) return fail("expected identifier");
    ++p_;
    if (!eat_op(":")) return fail("expected `:`");
    if (!type(true, nullptr)) return false;
    if (eat_op("=")) {
      if (!expr(kNoRestriction)) return false;
    }
    if (!eat_op(",")) break;
  }
  return true;
}

bool Parser::tuple_fields() {
  while (!at_end()) {
    if (!outer_attrs()) return false;
    if (!visibility()) return false;
    if (!type(true, nullptr)) return false;
    if (!eat_op(",")) break;
  }
  return true;
}

bool Parser::use_tree() {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (op("::")) consume_op(2);
  for (;;) {
    if (op("*")) {
      consume_op(1);
      return true;
    }
    if (group(Delimiter::Brace)) {
      return in_group([&] {
        while (!at_end()) {
          if (!use_tree()) return false;
          if (!eat_op(",")) break;
        }
        return true;
      });
    }
    if (p_ == end_ || p_->kind != TokenKind::Ident ||
        (reserved(p_->text) && !kw("self") && !kw("super") && !kw("crate") && !kw("Self")))
      return fail("expected identifier");
    ++p_;
    if (op("::")) {
      consume_op(2);
      continue;
    }
    break;
  }
  if (eat_kw("as")) {
    if (!name() && !kw("_")) return fail("expected identifier");
    ++p_;
  }
  return true;
}

// --- functions ---------------------------------------------------------------

bool Parser::fn_rest(ItemContext ctx, bool top, FnItem* out) {
  auto at = [&](const Token* t) { return index(t); };
  if (kw("const")) {
    if (out) out->const_kw = at(p_);
    ++p_;
  }
  if (kw("async")) {
    if (out) out->async_kw = at(p_);
    ++p_;
  }
  if (kw("unsafe")) {
    if (out) out->unsafe_kw = at(p_);
    ++p_;
  } else if (kw("safe")) {
    if (out) out->safe_kw = at(p_);
    ++p_;
  }
  if (kw("extern")) {
    if (out) out->extern_kw = at(p_);
    ++p_;
    if (literal_at(p_) || (none_group() && p_->offset == 2 && literal_at(p_ + 1))) {
      if (out) out->abi_name = at(literal_at(p_) ? p_ : p_ + 1);
      if (!abi_string()) return false;
    }
  }
  if (!kw("fn")) {
    Expected e;
    e.add("`fn`");
    return fail_expected(e);
  }
  if (out) out->fn_kw = at(p_);
  ++p_;
  if (!name()) return fail("expected identifier");
  if (out) out->name = at(p_);
  ++p_;
  bool has_generics = false;
  if (split('<')) {
    has_generics = true;
    const Token* start = p_;
    std::uint32_t count = 0;
    if (!generic_params(&count)) return false;
    if (out) {
      out->generics = TokenRange{at(start), at(p_)};
      out->generic_param_count = count;
    }
  }
  if (!group(Delimiter::Parenthesis)) {
    Expected e;
    e.add("`(`");
    if (!has_generics) e.add("`<`");
    return fail_expected(e);
  }
  if (out) out->params_group = at(p_);
  if (!in_group([&] { return fn_params(ctx, top, out); })) return false;
  if (op("->")) {
    if (out) {
      out->has_output = true;
      out->arrow = at(p_);
    }
    Type* ty = out ? &out->output.emplace_back() : nullptr;
    if (!ret_type(true, ty)) return false;
  }
  if (kw("where")) {
    const Token* start = p_;
    if (out) {
      out->has_where = true;
      out->where_kw = at(p_);
    }
    if (!where_clause()) return false;
    if (out) out->where_clause = TokenRange{at(start), at(p_)};
  }
  if (block_ahead()) {
    if (out) out->body = at(group(Delimiter::Brace) ? p_ : p_ + 1);
    return block();
  }
  if (!top && eat_op(";")) return true;
  Expected e;
  if (!out || !out->has_output) e.add("`->`");
  if (!out || !out->has_where) e.add("`where`");
  if (!top) e.add("`;`");
  e.add("`{`");
  return fail_expected(e);
}

bool Parser::fn_params(ItemContext ctx, bool top, FnItem* out) {
  if (out && !at_end()) {
    // There is at most one parameter more than top-level commas (generic
    // arguments hold some too): reserving that keeps the list from growing.
    std::size_t commas = 0;
    for (const Token* t = p_; t != end_; t = after(t)) commas += punct_at(t, ',');
    out->params.reserve(commas + 1);
  }
  for (bool first = true; !at_end(); first = false) {
    FnArg* arg = out ? &out->params.emplace_back() : nullptr;
    if (!fn_param(ctx, top, first, arg)) return false;
    if (!eat_op(",")) break;
  }
  return true;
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
  auto self_at = [&](const Token* t) { return ident_at(t, "self") && !op_at(t + 1, "::"); };
  // Receivers.
  {
    const Token* t = p_;
    bool by_ref = false;
    if (punct_at(t, '&') && glue_len(t) == 1) {
      by_ref = true;
      ++t;
      if (lifetime_at(t)) t += 2;
      if (ident_at(t, "mut")) ++t;
    } else if (ident_at(t, "mut")) {
      ++t;
    }
    if (self_at(t) && first) {
      if (by_ref) {
        eat_split('&');
        if (lifetime()) eat_lifetime();
        eat_kw("mut");
        ++p_;
        return finish(FnArg::Kind::SelfRef);
      }
      eat_kw("mut");
      ++p_;
      if (!op(":")) return finish(FnArg::Kind::SelfValue);
      if (out) out->pat = TokenRange{index(start), index(p_)};
      consume_op(1);
      Type* ty = out ? &out->type.emplace_back() : nullptr;
      if (!type(true, ty)) return false;
      return finish(FnArg::Kind::Typed);
    }
  }
  if (op("...")) {
    // C variadics belong to foreign functions; the handler grammar has none.
    if (top) return fail("expected pattern");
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
  if (!op(":")) return fail("expected `:`");
  consume_op(1);
  if (!top && op("...")) {
    consume_op(3);
    return finish(FnArg::Kind::Typed);
  }
  Type* ty = out ? &out->type.emplace_back() : nullptr;
  if (!type(true, ty)) return false;
  return finish(FnArg::Kind::Typed);
}

bool Parser::fn_item(FnItem* out) {
  // A whole `$i:item` fragment.
  if (none_group() && after(p_) == end_ && p_->offset > 1) return in_group([&] { return fn_item(out); });
  const Token* start = p_;
  if (!outer_attrs()) return false;
  out->attrs = TokenRange{index(start), index(p_)};
  const Token* vis = p_;
  if (!visibility()) return false;
  out->vis = TokenRange{index(vis), index(p_)};
  return fn_rest(ItemContext::Free, true, out);
}

}  // namespace wembic::syntax::detail

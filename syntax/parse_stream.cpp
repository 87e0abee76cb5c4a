// The parse stream's machinery and the rules every grammar area shares:
// attributes, visibilities, paths with their generic arguments, generic
// parameters, where clauses and bounds.
#include "syntax/parser.h"

namespace wembic::syntax::detail {

Parser::Parser(StreamSlice input, const SpanTable& spans, SpacingDecision* spacing)
    : p_(input.data()),
      end_(input.data() + input.size()),
      base_(input.data()),
      top_end_(input.data() + input.size()),
      spans_(spans),
      spacing_(spacing) {}

// Number of punctuation entries, 0 to 3, that read as one operator from t. Joint spacing is
// required between them: `>>=` gives 3, `>>>` gives 2, and `> >` gives 1. At the end, or on an
// entry that is not punctuation, the result is 0.
int Parser::glue_len(const Token* t) const {
  if (t == end_ || t->kind != TokenKind::Punct) return 0;
  if (t->spacing != Spacing::Joint || t + 1 == end_ || t[1].kind != TokenKind::Punct) return 1;
  const Tok a = t->tok;
  const Tok b = t[1].tok;
  if (!glues(a, b)) return 1;
  if (t[1].spacing != Spacing::Joint || t + 2 == end_ || t[2].kind != TokenKind::Punct) return 2;
  const Tok c = t[2].tok;
  if (((a == Tok::Lt || a == Tok::Gt) && b == a && c == Tok::Eq) ||
      (a == Tok::Dot && b == Tok::Dot && (c == Tok::Dot || c == Tok::Eq)))
    return 3;
  return 2;
}

bool Parser::op_rest_at(const Token* t, Op o) const {
  // The length must match exactly, so `=` is not found at the start of `==`. The match also keeps
  // t[i] in range below. The first character is left to the caller, hence the loop from 1.
  if (glue_len(t) != static_cast<int>(o.size())) return false;
  for (std::size_t i = 1; i < o.size(); ++i)
    if (t[i].tok != o.kind(i)) return false;
  return true;
}

SpanId Parser::span_here() const {
  if (p_ != end_) return p_->span;
  // Inside a group, end_ is still an entry of the stream and can be read for its span; top_end_
  // lies past the input and must not be dereferenced.
  return end_ == top_end_ ? kCallSite : end_->span;
}

bool Parser::fail(TextView message) {
  // The first failure is kept: callers pass false upward, and a later fail on the way out cannot
  // replace the message or the span nearest the cause.
  if (!failed_) {
    failed_ = true;
    ran_out_ = p_ == top_end_;
    error_ = ExpansionError{span_here(), Text(message)};
  }
  return false;
}

void Parser::stop() {
  if (stopped_) return;
  // The answer is the stop at the token where it happened, not an error of
  // a reading that had failed before and is still on its way out.
  failed_ = false;
  fail(depth_.refusal());
  stopped_ = true;
}

namespace {

// The character of a punctuation kind (one an Op may hold).
char char_of(Tok kind) {
  for (const char* c = kPunctChars; *c; ++c)
    if (punct_kind(*c) == kind) return *c;
  return '?';
}

}  // namespace

bool Parser::expect_op(Op o) {
  if (eat_op(o)) return true;
  TextBuilder m;
  m += msg::kExpectedOne;
  m += '`';
  for (std::size_t i = 0; i < o.size(); ++i) m += char_of(o.kind(i));
  m += '`';
  return fail(m.text());
}

bool Parser::fail_unexpected() {
  return fail(msg::kUnexpectedToken);
}

bool Parser::fail_expected(const Expected& e) {
  TextBuilder m;
  m += e.count == 1 ? msg::kExpectedOne : msg::kExpectedOneOf;
  for (int i = 0; i < e.count; ++i) {
    if (i) m += msg::kListSeparator;
    m += e.names[i];
  }
  return fail(m.text());
}

// --- attributes ------------------------------------------------------------

bool Parser::outer_attr_list() {
  while (punct_at(p_, '#') && group_at(p_ + 1, Delimiter::Bracket)) {
    consume_op(1);
    if (!in_group([&] { return attr_body(); })) return false;
  }
  return true;
}

bool Parser::inner_attrs() {
  while (punct_at(p_, '#') && punct_at(p_ + 1, '!') && group_at(p_ + 2, Delimiter::Bracket)) {
    // `#` and `!` are two operators of one character each; consuming them as a single operator of
    // two would make the `#` joint under the spacing rule.
    consume_op(1);
    consume_op(1);
    if (!in_group([&] { return attr_body(); })) return false;
  }
  return true;
}

// `path`, `path(tokens)`, `path = expr`, `unsafe(...)` around any of them, or
// a `$m:meta` fragment.
bool Parser::attr_body() {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (at(Tok::Unsafe) && group_at(p_ + 1, Delimiter::Parenthesis)) {
    ++p_;
    return in_group([&] { return attr_body(); });
  }
  // Such a fragment is accepted whole, without a look inside. A path fragment goes on to the path
  // rule instead, because arguments or `=` may follow it.
  if (at(kAnyInvisible) && !at(Tok::InvisiblePath)) {  // `$m:meta`
    advance();
    return true;
  }
  if (!path(PathStyle::Mod, nullptr, nullptr)) return false;
  if (at_end()) return true;
  if (p_->kind == TokenKind::Group) {
    advance();
    return true;
  }
  if (eat_op("=")) return expr(kNoRestriction);
  return fail_unexpected();
}

// --- visibility --------------------------------------------------------------

bool Parser::visibility() {
  if (vis_fragment_at(p_)) return in_group([&] { return visibility(); });
  if (!at(Tok::Pub)) return true;
  ++p_;
  if (!at_group(Delimiter::Parenthesis)) return true;
  const Token* g = p_;
  // Looks into the group without entering it, as it may turn out to belong to a tuple field's
  // type. `(crate)` holds one entry and is a restriction; `(crate::A)` holds more and is not. For
  // `()` inner equals inner_end, so neither test reads an entry.
  const Token* inner = g + 1;
  const Token* inner_end = g + g->offset;
  const bool one_word =
      inner + 1 == inner_end && inner->kind == TokenKind::Ident &&
      (inner->tok == Tok::Crate || inner->tok == Tok::SelfValue || inner->tok == Tok::Super);
  const bool in_path = inner != inner_end && inner->kind == TokenKind::Ident && inner->tok == Tok::In;
  if (!one_word && !in_path) return true;  // `pub (A, B)`: a tuple field's type
  return in_group([&] {
    if (one_word) {
      ++p_;
      return true;
    }
    ++p_;
    return path(PathStyle::Mod, nullptr, nullptr);
  });
}

// --- paths -------------------------------------------------------------------

// `<T as <U as Tr>::A>::B` nests through the trait's path.
bool Parser::qself_type(TokenRange* qself) {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  const Token* start = p_;
  eat_split('<');
  if (!type(true, nullptr)) return false;
  if (eat(Tok::As)) {
    if (!path(PathStyle::Type, nullptr, nullptr)) return false;
  }
  if (!eat_split('>')) return fail(msg::kExpectedGt);
  if (!expect_op("::")) return false;
  if (qself) *qself = TokenRange{index(start), index(p_)};
  return true;
}

bool Parser::full_path(PathStyle style, Path* out, TokenRange* qself) {
  const bool has_qself = style != PathStyle::Mod && at_split('<');
  if (has_qself) {
    if (!qself_type(qself)) return false;
  }
  const Token* start = p_;
  bool leading = false;
  if (!has_qself && eat_op("::")) leading = true;
  if (out) out->leading_colon = leading;
  if (!has_qself && !leading && !out && at(Tok::InvisiblePath)) {  // `$p:path`, perhaps going on as `$p::x`
    if (!in_group([&] { return path(style, nullptr, nullptr); })) return false;
    if (!at_op("::") || !any_ident_at(p_ + 2)) return true;
    consume_op(2);
  }
  for (;;) {
    PathSegment* seg = nullptr;
    if (out) seg = &out->segments.emplace_back();
    const Token* segment = p_;
    if (!path_segment(style, seg)) return false;
    segment_begin_ = segment;
    segment_end_ = p_;
    if (at_op("::") && any_ident_at(p_ + 2)) {
      consume_op(2);
      continue;
    }
    break;
  }
  if (out) out->range = TokenRange{index(start), index(p_)};
  return true;
}

// The tree full_path builds for the plain path from the cursor to last.
void Parser::plain_path_tree(PathStyle style, const Token* last, Path* out) const {
  // Requires bare segments joined by `::`, with no arguments and no leading `::`, and does not
  // move the cursor. A name and two colons make a step of 3: `a::b::c` from 0 has its names at 0,
  // 3 and 6, so last is 6 and the range is [0, 7).
  out->leading_colon = false;
  for (const Token* t = p_; t <= last; t += 3) {
    PathSegment& seg = out->segments.emplace_back();
    seg.ident = index(t);
    // A segment without arguments: an empty range where they would start.
    if (style != PathStyle::Mod) seg.args_range = TokenRange{index(t + 1), index(t + 1)};
    seg.range = TokenRange{index(t), index(t + 1)};
  }
  out->range = TokenRange{index(p_), index(last + 1)};
}

bool Parser::path_segment(PathStyle style, PathSegment* out) {
  if (!segment_word_at(p_)) return fail(msg::kExpectedIdentifier);
  const Token* start = p_;
  if (out) out->ident = index(p_);
  ++p_;
  if (style == PathStyle::Mod) {
    if (out) out->range = TokenRange{index(start), index(p_)};
    return true;
  }
  const Token* args_start = p_;
  if (at_op("::") && punct_at(p_ + 2, '<') && !op_at(p_ + 2, "<=")) {
    consume_op(2);
    if (!generic_args(out)) return false;
  } else if (style == PathStyle::Type && at_split('<') && !at_op("<=") && !at_op("<<=")) {
    if (!generic_args(out)) return false;
  } else if ((style == PathStyle::Type && at_group(Delimiter::Parenthesis)) ||
             (at_op("::") && group_at(p_ + 2, Delimiter::Parenthesis))) {
    // `Fn(A) -> B`; the compiler's parser also takes `path::(A)` anywhere and
    // rejects it only when it resolves the path.
    if (at_op("::")) consume_op(2);
    if (out) out->args = PathSegment::Args::Parenthesized;
    bool elided = false;
    if (!in_group([&] {
          // `method(..)`: the return type of an associated function
          // (return-type notation, behind a feature gate), which has no
          // `-> T` of its own.
          if (at_op("..") && p_ + 2 == end_) {
            consume_op(2);
            elided = true;
            return true;
          }
          return comma_list([&] {
            // These are parsed as parameters: a lone `self` is a receiver.
            if (at(Tok::SelfValue) && !op_at(p_ + 1, "::")) return fail(msg::kExpectedType);
            return type(true, nullptr);
          });
        }))
      return false;
    if (!elided && at_op("->")) {
      if (!ret_type(false, nullptr)) return false;
    }
  }
  if (out) {
    out->args_range = TokenRange{index(args_start), index(p_)};
    out->range = TokenRange{index(start), index(p_)};
  }
  return true;
}

bool Parser::generic_args(PathSegment* out) {
  if (out) out->args = PathSegment::Args::AngleBracketed;
  eat_split('<');
  const bool listed = comma_list(
      [&] {
        const Token* start = p_;
        GenericArgument* arg = nullptr;
        if (out) arg = &out->angle_args.emplace_back();
        if (!generic_arg(arg)) return false;
        // One path segment before `=` or `:` names an associated item, its
        // own arguments included: `Item = T`, `Item<'a> = T`, `Item::<T>:
        // Bound`, `N = 3`, `method(..): Send`.
        const bool assoc_name =
            (p_ == start + 1 && segment_word_at(start)) || (segment_begin_ == start && segment_end_ == p_);
        if (assoc_name && at_op("=")) {
          consume_op(1);
          if (arg) {
            arg->kind = GenericArgument::Kind::Binding;
            arg->type.clear();
          }
          // A type or a const argument; a lifetime is no value of an item.
          if (at_lifetime()) return fail(msg::kExpectedType);
          if (!generic_arg(nullptr)) return false;
        } else if (assoc_name && at_op(":")) {
          consume_op(1);
          if (arg) {
            arg->kind = GenericArgument::Kind::Constraint;
            arg->type.clear();
          }
          if (!bounds(true)) return false;
        }
        if (arg) arg->range = TokenRange{index(start), index(p_)};
        return true;
      },
      &Parser::at_closing_angle);
  if (!listed) return false;
  if (!eat_split('>')) {
    Expected e;
    e.add(wanted::kComma);
    e.add(wanted::kGt);
    return fail_expected(e);
  }
  return true;
}

// One generic argument: a lifetime, a const argument (a literal, perhaps
// negated, a block, `const` and a block), or a type.
bool Parser::generic_arg(GenericArgument* arg) {
  using K = GenericArgument::Kind;
  auto kind = [&](K k) {
    if (arg) arg->kind = k;
  };
  if (at_lifetime() && !op_at(past_lifetime(p_), "+")) {
    eat_lifetime();
    kind(K::Lifetime);
    return true;
  }
  if (eat_literal()) {
    kind(K::Const);
    return true;
  }
  if (at_group(Delimiter::Brace) || (at(Tok::Const) && block_at(p_ + 1))) {
    eat(Tok::Const);
    if (!block()) return false;
    kind(K::Const);
    return true;
  }
  if (at(Tok::Invisible) && (op_at(after(p_), ",") || punct_at(after(p_), '>') || after(p_) == end_)) {
    // A whole `$t:ty` or `$e:expr` fragment: the compiler takes either here,
    // and only the contents can tell which.
    Type* ty = arg ? &arg->type.emplace_back() : nullptr;
    const Parsed as_type = attempt([&] { return type(true, ty); });
    if (as_type == Parsed::Failed) return false;
    if (as_type == Parsed::Ok) {
      kind(K::Type);
    } else {
      if (arg) arg->type.clear();
      if (!in_group([&] { return expr(kNoRestriction); })) return false;
      kind(K::Const);
    }
    return true;
  }
  if (at(Tok::Const)) return fail(msg::kExpectedType);
  Type* ty = arg ? &arg->type.emplace_back() : nullptr;
  if (!type(true, ty)) return false;
  kind(K::Type);
  return true;
}

// --- generics ------------------------------------------------------------------

// After `impl`: `<` opens generic parameters unless it starts a qualified
// path (`impl <T as Trait>::Assoc {}` is not valid, but `impl <[u8]>::x` is
// not either; the compiler's own test is this one).
bool Parser::at_generic_params() const {
  if (!at_split('<') || at_op("<<") || at_op("<=")) return false;
  const Token* t = p_ + 1;
  if (t == end_) return false;
  if (punct_at(t, '>') || punct_at(t, '#') || lifetime_at(t) || tok_at(t, Tok::Const)) return true;
  if (is_name(t)) {
    // In `<T as Trait>` the name is followed by `as`, which is none of these marks, so a qualified
    // path is assumed. `<T>` and `<T, U>` are parameters.
    const Token* u = t + 1;
    return punct_at(u, '>') || punct_at(u, ',') || punct_at(u, ':') || punct_at(u, '=');
  }
  return false;
}

bool Parser::generic_params(std::uint32_t* count) {
  eat_split('<');
  std::uint32_t n = 0;
  const bool listed = comma_list(
      [&] {
        if (!outer_attrs()) return false;
        if (at_lifetime()) {
          eat_lifetime();
          if (eat_op(":")) {
            while (at_lifetime()) {
              eat_lifetime();
              if (!eat_op("+")) break;
            }
          }
        } else if (at(Tok::Const)) {
          ++p_;
          if (!at_name()) return fail(msg::kExpectedIdentifier);
          ++p_;
          if (!expect_op(":")) return false;
          if (!type(true, nullptr)) return false;
          if (eat_op("=")) {
            if (at_block()) {
              if (!block()) return false;
            } else if (!eat_literal() && !eat(kName) && !eat(kFragment)) {
              return fail(msg::kExpectedConstArgument);
            }
          }
        } else if (at_name()) {
          ++p_;
          if (eat_op(":")) {
            if (!bounds(true)) return false;
          }
          if (eat_op("=")) {
            if (!type(true, nullptr)) return false;
          }
        } else {
          Expected e;
          e.add(wanted::kLifetime);
          e.add(wanted::kIdentifier);
          e.add(wanted::kConst);
          e.add(wanted::kGt);
          return fail_expected(e);
        }
        ++n;
        return true;
      },
      &Parser::at_closing_angle);
  if (!listed) return false;
  if (!eat_split('>')) {
    Expected e;
    e.add(wanted::kComma);
    e.add(wanted::kGt);
    return fail_expected(e);
  }
  if (count) *count = n;
  return true;
}

bool Parser::for_binder() {
  ++p_;  // `for`
  if (!at_split('<')) return fail(msg::kExpectedLt);
  return generic_params(nullptr);
}

bool Parser::where_clause() {
  ++p_;  // `where`
  for (;;) {
    // A binder belongs to a type's predicate, which must follow it.
    const bool binder = at(Tok::For);
    if (binder && !for_binder()) return false;
    if (!binder && at_lifetime()) {
      eat_lifetime();
      if (!expect_op(":")) return false;
      while (at_lifetime()) {
        eat_lifetime();
        if (!eat_op("+")) break;
      }
    } else if (binder || (at_type() && !at_block())) {  // a `$b:block` body ends the clause
      if (!type(false, nullptr)) return false;
      if (at_op("=")) {  // an equality predicate
        consume_op(1);
        if (!type(true, nullptr)) return false;
      } else {
        if (!expect_op(":")) return false;
        if (!bounds(true)) return false;
      }
    } else {
      break;
    }
    if (!eat_op(",")) break;
  }
  return true;
}

bool Parser::bounds(bool allow_plus) {
  for (;;) {
    const bool starts = (at(kBoundFirst) && (!at(Tok::Colon) || at_op("::"))) || const_modifier_at(p_);
    if (!starts) break;
    if (!bound()) return false;
    if (!allow_plus || !eat_op("+")) break;
  }
  return true;
}

// Bounds nest through parentheses, `for<T: Bound>` binders and the
// associated constraints of their paths (`Tr<T: Tr<T: ...>>`): one level
// per bound.
bool Parser::bound() {
  DepthGuard guard(*this);
  if (!guard.ok) return false;
  if (at_lifetime()) {
    eat_lifetime();
    return true;
  }
  if (at_group(Delimiter::Parenthesis) || at_invisible()) return in_group([&] { return bound(); });
  if (at(Tok::Use) && punct_at(p_ + 1, '<')) {
    ++p_;
    eat_split('<');
    for (;;) {
      if (at_lifetime()) {
        eat_lifetime();
      } else if (any_ident_at(p_) && (is_name(p_) || p_->tok == Tok::SelfType)) {
        ++p_;
      } else {
        break;
      }
      if (!eat_op(",")) break;
    }
    if (!eat_split('>')) return fail(msg::kExpectedGt);
    return true;
  }
  const bool binder = at(Tok::For);
  if (binder && !for_binder()) return false;
  return trait_bound(binder);
}

// A trait bound after its binder: the modifiers in the compiler's order
// (constness: `const`, `~const`, `[const]`; `async`; polarity: `?`, `!`),
// then the trait. A polarity takes neither a binder nor another modifier.
bool Parser::trait_bound(bool binder) {
  bool modified = true;
  if (punct_at(p_, '~') && nth_at(1, Tok::Const)) {
    consume_op(1);
    ++p_;
  } else if (const_modifier_at(p_) || (at(Tok::Const) && !punct_at(p_ + 1, '{'))) {
    advance();
  } else {
    modified = false;
  }
  if (at(Tok::Async) && !group_at(p_ + 1, Delimiter::Brace)) {
    ++p_;
    modified = true;
  }
  if (punct_at(p_, '?') || punct_at(p_, '!')) {
    if (binder || modified) return fail(msg::kModifiedPolarity);
    consume_op(1);
  }
  if (at_invisible()) {
    advance();
    return true;
  }
  return path(PathStyle::Type, nullptr, nullptr);
}

// Reports no error: without a string the cursor stays put, so `extern fn` passes and any other
// literal is left for the caller to meet. A fragment counts when its offset is 2, meaning a single
// entry inside.
void Parser::skip_abi_string() {
  if (at_invisible() && p_->offset == 2 && p_[1].kind == TokenKind::Literal) {  // `$abi:literal`
    advance();
    return;
  }
  if (literal_at(p_)) {
    const TextView t = p_->text;
    if (!t.empty() && (t[0] == '"' || t[0] == 'r')) ++p_;
  }
}

bool Parser::macro_args() {
  if (p_ == end_ || p_->kind != TokenKind::Group || p_->delimiter == Delimiter::None)
    return fail(msg::kExpectedDelimiter);
  advance();
  return true;
}

}  // namespace wembic::syntax::detail

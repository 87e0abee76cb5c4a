// Shared by the corpus round trip, the parser benchmark and the fuzz targets:
// finding function items in a lexed source file, rendering tokens back to
// source text, and comparing two token streams entry by entry. Header-only so
// that each single-file benchmark and fuzz binary can include it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/span.h"
#include "host/token.h"
#include "syntax/tree.h"

namespace wembic::corpus {

// One function item found in a file's stream: entries [begin, end) of one
// level, from its first outer attribute through its body group.
struct ItemSlice {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t fn_kw = 0;
  // Inside the arguments of a macro invocation (not a `macro_rules!`
  // definition): usually ordinary items, as in `cfg_if!` style wrappers.
  bool in_macro = false;
};

enum class SkipReason { Metavariable, Default, NoBody };

struct FindResult {
  std::vector<ItemSlice> items;
  std::size_t skipped_metavariable = 0;  // contains `$`: a macro transcriber
  std::size_t skipped_default = 0;       // `default fn`: specialization only
  std::size_t skipped_bodyless = 0;      // `fn f();` declarations
};

namespace detail {

inline bool is_qualifier(const Token& t) {
  return t.is_ident("const") || t.is_ident("async") || t.is_ident("unsafe") || t.is_ident("safe") ||
         t.is_ident("extern");
}

}  // namespace detail

// Every `fn` keyword followed by a name, at any depth, with the outer
// attributes, visibility and qualifiers before it, through its body. Walks
// levels with a work list so that deep nesting costs no stack.
inline FindResult find_fn_items(const TokenStream& s) {
  FindResult out;
  struct Level {
    std::uint32_t begin, end;
    bool in_macro;
  };
  std::vector<Level> work{{0, static_cast<std::uint32_t>(s.size()), false}};
  std::vector<std::uint32_t> trees;
  while (!work.empty()) {
    const Level level = work.back();
    work.pop_back();
    trees.clear();
    for (std::uint32_t i = level.begin; i < level.end;) {
      trees.push_back(i);
      i += s[i].is_group() ? s[i].offset + 1 : 1;
    }
    const std::size_t n = trees.size();
    auto at = [&](std::size_t k) -> const Token& { return s[trees[k]]; };
    for (std::size_t k = 0; k < n; ++k) {
      const Token& t = at(k);
      if (t.is_group()) {
        // Descend, except into `macro_rules!` definitions, whose fragments
        // are patterns and transcribers rather than items.
        const bool bang_before = k >= 1 && at(k - 1).is_punct('!');
        const bool rules_def = k >= 2 && at(k - 1).is_ident() && at(k - 2).is_punct('!') && k >= 3 &&
                               at(k - 3).is_ident("macro_rules");
        if (rules_def || (bang_before && k >= 2 && at(k - 2).is_ident("macro_rules"))) continue;
        work.push_back({trees[k] + 1, trees[k] + t.offset, level.in_macro || bang_before});
        continue;
      }
      if (!t.is_ident("fn") || k + 1 >= n || !at(k + 1).is_ident()) continue;
      // The body: the first brace group outside angle brackets, unless a `;`
      // ends a declaration first. `->` is not a closing bracket.
      std::size_t body = n;
      int angle = 0;
      bool bodyless = false;
      for (std::size_t j = k + 2; j < n; ++j) {
        const Token& u = at(j);
        if (u.is_punct('<')) {
          ++angle;
        } else if (u.is_punct('>')) {
          const bool arrow = at(j - 1).is_punct('-') && at(j - 1).spacing == Spacing::Joint;
          if (!arrow && angle > 0) --angle;
        } else if (u.is_punct(';') && angle == 0) {
          bodyless = true;
          break;
        } else if (u.is_group(Delimiter::Brace) && angle == 0) {
          body = j;
          break;
        }
      }
      if (bodyless || body == n) {
        ++out.skipped_bodyless;
        continue;
      }
      std::size_t first = k;
      bool is_default = false;
      while (first > 0) {
        const Token& p = at(first - 1);
        if (detail::is_qualifier(p)) {
          --first;
        } else if (p.is_literal() && first >= 2 && at(first - 2).is_ident("extern")) {
          --first;
        } else if (p.is_ident("default")) {
          is_default = true;
          break;
        } else {
          break;
        }
      }
      if (first >= 2 && at(first - 1).is_group(Delimiter::Parenthesis) && at(first - 2).is_ident("pub")) {
        first -= 2;
      } else if (first >= 1 && at(first - 1).is_ident("pub")) {
        first -= 1;
      }
      while (first >= 2 && at(first - 1).is_group(Delimiter::Bracket) && at(first - 2).is_punct('#')) {
        first -= 2;
      }
      if (is_default) {
        ++out.skipped_default;
        continue;
      }
      const std::uint32_t begin = trees[first];
      const std::uint32_t end = trees[body] + at(body).offset + 1;
      bool dollar = false;
      for (std::uint32_t i = begin; i < end && !dollar; ++i) dollar = s[i].is_punct('$');
      if (dollar) {
        ++out.skipped_metavariable;
        continue;
      }
      out.items.push_back({begin, end, trees[k], level.in_macro});
    }
  }
  return out;
}

// Entries [begin, end) of one level, copied into a stream of their own.
inline TokenStream slice(const TokenStream& s, std::uint32_t begin, std::uint32_t end) {
  TokenStream out;
  out.reserve(end - begin);
  for (std::uint32_t i = begin; i < end;) {
    out.append_tree(s, i);
    i += s[i].is_group() ? s[i].offset + 1 : 1;
  }
  return out;
}

// Source text for a sequence of entries given by index: a joint punctuation
// character runs into the next punctuation character (or into the identifier
// of a lifetime), everything else is separated by one space. Invisible groups
// print their contents only. `//` and `/*` never form, so no token becomes a
// comment.
inline void render_entries(const TokenStream& s, const std::vector<std::uint32_t>& order, std::string& out) {
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Token& t = s[order[k]];
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
      case TokenKind::Punct:
        out.append(t.text);
        break;
      case TokenKind::Group:
        if (char c = open_char(t.delimiter)) out.push_back(c);
        break;
      case TokenKind::End:
        if (char c = close_char(t.delimiter)) out.push_back(c);
        break;
    }
    if (k + 1 == order.size()) break;
    const Token& next = s[order[k + 1]];
    bool glue = false;
    if (t.is_punct() && t.spacing == Spacing::Joint) {
      if (next.is_punct()) {
        glue = !(t.punct() == '/' && (next.punct() == '/' || next.punct() == '*'));
      } else if (t.punct() == '\'' && next.is_ident()) {
        glue = true;
      }
    }
    if (!glue) out.push_back(' ');
  }
}

inline std::string render(const TokenStream& s, std::uint32_t begin, std::uint32_t end) {
  std::vector<std::uint32_t> order;
  order.reserve(end - begin);
  for (std::uint32_t i = begin; i < end; ++i) order.push_back(i);
  std::string out;
  render_entries(s, order, out);
  return out;
}
inline std::string render(const TokenStream& s) {
  return render(s, 0, static_cast<std::uint32_t>(s.size()));
}

// Text read as a source file has each CRLF turned into LF once. A literal
// whose text still holds CRLF after that (from CR CR LF after a line
// continuation) changes when its printed text is read again, so such text
// cannot be compared token for token after a second lex.
inline bool relex_comparable(std::string_view printed) {
  return printed.find("\r\n") == std::string_view::npos;
}

struct CompareOptions {
  bool spans = true;
  // Compare spacing of a punctuation character followed directly by another
  // (the only place where text can show it), and of a lifetime's `'`.
  bool spacing = false;
};

inline const char* kind_name(TokenKind k) {
  switch (k) {
    case TokenKind::Ident:
      return "ident";
    case TokenKind::Punct:
      return "punct";
    case TokenKind::Literal:
      return "literal";
    case TokenKind::Group:
      return "group";
    case TokenKind::End:
      return "end";
  }
  return "?";
}

inline std::string describe(const Token& t) {
  std::string d = kind_name(t.kind);
  if (t.is_group() || t.is_end()) {
    const char c = t.is_group() ? open_char(t.delimiter) : close_char(t.delimiter);
    d += c ? std::string(" `") + c + "`" : std::string(" (invisible)");
  } else {
    d += " `" + std::string(t.text) + "`";
    if (t.is_punct()) d += t.spacing == Spacing::Joint ? " joint" : " alone";
  }
  return d;
}

// Entry-by-entry equality: kinds, texts, delimiters, group structure, spans
// (optionally) and spacing (optionally). Returns a description of the first
// difference.
inline std::optional<std::string> compare_streams(const TokenStream& a, const TokenStream& b,
                                                  const CompareOptions& opt = {}) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    bool same = x.kind == y.kind && x.text == y.text;
    if (same && (x.is_group() || x.is_end())) same = x.delimiter == y.delimiter && x.offset == y.offset;
    if (same && opt.spans) same = x.span == y.span;
    if (same && opt.spacing && x.is_punct() && i + 1 < n) {
      const bool visible = a[i + 1].is_punct() || x.punct() == '\'';
      if (visible) same = x.spacing == y.spacing;
    }
    if (!same) {
      std::string why = "entry " + std::to_string(i) + ": expected " + describe(x) + ", got " + describe(y);
      if (opt.spans && x.span != y.span)
        why += " (span " + std::to_string(x.span) + " vs " + std::to_string(y.span) + ")";
      return why;
    }
  }
  if (a.size() != b.size()) {
    return "length " + std::to_string(a.size()) + " expected, got " + std::to_string(b.size());
  }
  return std::nullopt;
}

// The flat-buffer invariants: every group's offset reaches its matching End
// with the same delimiter, and every span is in the table.
inline std::optional<std::string> check_structure(const TokenStream& s, std::size_t span_count) {
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 0; i < s.size(); ++i) {
    const Token& t = s[i];
    if (t.span >= span_count) return "entry " + std::to_string(i) + ": span out of range";
    if (t.is_group()) {
      if (t.offset == 0 || i + t.offset >= s.size())
        return "entry " + std::to_string(i) + ": bad group offset";
      open.push_back(i);
    } else if (t.is_end()) {
      if (open.empty() || i - open.back() != t.offset || s[open.back()].offset != t.offset ||
          s[open.back()].delimiter != t.delimiter) {
        return "entry " + std::to_string(i) + ": unmatched end";
      }
      open.pop_back();
    } else if (t.text.empty()) {
      return "entry " + std::to_string(i) + ": empty text";
    } else if (t.is_punct() && t.text.size() != 1) {
      return "entry " + std::to_string(i) + ": punctuation of more than one character";
    }
  }
  if (!open.empty()) return "unclosed group at entry " + std::to_string(open.back());
  return std::nullopt;
}

// Sanity of the signature tree against the stream it was parsed from: every
// index in range, the keyword and group entries of the right kind, ranges
// ordered. Types nest as deep as the input, so this walks with a work list.
inline std::optional<std::string> check_tree(const TokenStream& s, const syntax::FnItem& item) {
  const std::uint32_t n = static_cast<std::uint32_t>(s.size());
  auto range_ok = [&](const syntax::TokenRange& r) { return r.begin <= r.end && r.end <= n; };
  auto idx_ok = [&](std::uint32_t i) { return i == syntax::kNoToken || i < n; };
  if (item.fn_kw >= n || !s[item.fn_kw].is_ident("fn")) return std::string("fn_kw is not `fn`");
  if (item.name >= n || !s[item.name].is_ident()) return std::string("name is not an identifier");
  if (item.params_group >= n || !s[item.params_group].is_group(Delimiter::Parenthesis)) {
    return std::string("params_group is not a parenthesis group");
  }
  if (item.body >= n || !s[item.body].is_group(Delimiter::Brace))
    return std::string("body is not a brace group");
  if (item.body + s[item.body].offset + 1 != n) return std::string("body is not the last tree");
  if (!range_ok(item.attrs) || !range_ok(item.vis) || !range_ok(item.generics) ||
      !range_ok(item.where_clause)) {
    return std::string("item range out of bounds");
  }
  if (item.attrs.begin != 0) return std::string("attributes do not start the item");
  for (std::uint32_t i : {item.const_kw, item.async_kw, item.unsafe_kw, item.extern_kw, item.abi_name,
                          item.arrow, item.where_kw, item.variadic}) {
    if (!idx_ok(i)) return std::string("keyword index out of range");
  }
  if (item.const_kw != syntax::kNoToken && !s[item.const_kw].is_ident("const"))
    return std::string("const_kw");
  if (item.async_kw != syntax::kNoToken && !s[item.async_kw].is_ident("async"))
    return std::string("async_kw");
  if (item.unsafe_kw != syntax::kNoToken && !s[item.unsafe_kw].is_ident("unsafe"))
    return std::string("unsafe_kw");
  if (item.extern_kw != syntax::kNoToken && !s[item.extern_kw].is_ident("extern"))
    return std::string("extern_kw");
  if (item.has_output != (item.output.size() == 1)) return std::string("output count");
  if (item.has_output && (item.arrow == syntax::kNoToken || !s[item.arrow].is_punct('-'))) {
    return std::string("arrow is not `-`");
  }
  if (item.has_where && (item.where_kw == syntax::kNoToken || !s[item.where_kw].is_ident("where"))) {
    return std::string("where_kw is not `where`");
  }
  std::vector<const syntax::Type*> types;
  for (const auto& p : item.params) {
    if (!range_ok(p.range) || !range_ok(p.pat)) return std::string("parameter range out of bounds");
    if (p.range.begin <= item.params_group || p.range.end > item.params_group + s[item.params_group].offset) {
      return std::string("parameter outside the parameter group");
    }
    const bool typed = p.kind == syntax::FnArg::Kind::Typed || p.kind == syntax::FnArg::Kind::TypeOnly;
    if (typed != (p.type.size() == 1)) return std::string("parameter type count");
    for (const auto& t : p.type) types.push_back(&t);
  }
  for (const auto& t : item.output) types.push_back(&t);
  while (!types.empty()) {
    const syntax::Type* t = types.back();
    types.pop_back();
    if (!range_ok(t->range) || t->range.empty()) return std::string("type range empty or out of bounds");
    if (!range_ok(t->qself) || !range_ok(t->path.range)) return std::string("path range out of bounds");
    for (const auto& seg : t->path.segments) {
      if (!idx_ok(seg.ident) || (seg.ident != syntax::kNoToken && !s[seg.ident].is_ident())) {
        return std::string("path segment ident is not an identifier");
      }
      if (!range_ok(seg.range) || !range_ok(seg.args_range))
        return std::string("segment range out of bounds");
      for (const auto& a : seg.angle_args) {
        if (!range_ok(a.range)) return std::string("generic argument range out of bounds");
        for (const auto& e : a.type) types.push_back(&e);
      }
    }
    for (const auto& e : t->elems) {
      if (e.range.begin < t->range.begin || e.range.end > t->range.end) {
        return std::string("element type outside its type");
      }
      types.push_back(&e);
    }
  }
  return std::nullopt;
}

}  // namespace wembic::corpus

// What every expansion must satisfy, whatever its input: the checks the
// expansion fuzz targets and the robustness tests share. Each check returns
// an empty string when it holds, else what went wrong, so a fuzz target can
// abort with it and a test can print it.
//
// The rules mirror what the shim does with an output: it panics (a failed
// expansion, never acceptable) on an unbalanced group, a span handle out of
// range, a `source` that names no input token or one of another kind, and an
// identifier or literal text that the compiler cannot make a token from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/span.h"
#include "host/token.h"
#include "lexer/lexer.h"
#include "src/lib.h"
#include "syntax/parse.h"

namespace wembic::robustness {

// A fuzz input is `attr \n---\n item`; without the separator it is all item.
struct SplitInput {
  std::string_view attr;
  std::string_view item;
};

inline SplitInput split_input(std::string_view data) {
  const std::size_t cut = data.find("\n---\n");
  if (cut == std::string_view::npos) return {std::string_view(), data};
  return {data.substr(0, cut), data.substr(cut + 5)};
}

// Numbers the tokens as the boundary does: attribute records first, then the
// item's, each token's `source` its record index.
// An end entry repeats its group's, as TokenStream::close_group makes it.
inline void number_sources(TokenStream& attr, TokenStream& item) {
  auto number = [](TokenStream& s, std::size_t base) {
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i].source = static_cast<std::uint32_t>(s[i].is_end() ? s[i - s[i].offset].source : base + i);
  };
  number(attr, 0);
  number(item, attr.size());
}

inline std::string describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::Ident:
      return "ident `" + std::string(t.text) + "`";
    case TokenKind::Punct:
      return "punct `" + std::string(t.text) + "`";
    case TokenKind::Literal:
      return "literal " + std::string(t.text);
    case TokenKind::Group:
      return "group";
    case TokenKind::End:
      return "group end";
  }
  return "?";
}

// Groups balanced, Group and End offsets pointing at each other, matching
// delimiters, punctuation one character.
inline std::string check_structure(const TokenStream& out) {
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    if (t.kind == TokenKind::Group) {
      if (t.offset == 0 || i + t.offset >= out.size())
        return "group " + std::to_string(i) + " has a bad offset";
      const Token& end = out[i + t.offset];
      if (!end.is_end() || end.offset != t.offset || end.delimiter != t.delimiter)
        return "group " + std::to_string(i) + " does not match its end";
      open.push_back(i);
    } else if (t.kind == TokenKind::End) {
      if (open.empty() || open.back() + t.offset != i) return "unbalanced group end at " + std::to_string(i);
      open.pop_back();
    } else if (t.kind == TokenKind::Punct) {
      if (t.text.size() != 1)
        return "punctuation of " + std::to_string(t.text.size()) + " bytes at " + std::to_string(i);
      if (std::string_view("=<>!~+-*/%^&|@.,;:#$?'").find(t.text[0]) == std::string_view::npos)
        return "punctuation `" + std::string(t.text) + "` the compiler has no token for";
    } else if (t.text.empty()) {
      return "empty " + describe(t) + " at " + std::to_string(i);
    }
  }
  if (!open.empty()) return "unclosed group";
  return {};
}

// Whether text lexes back into exactly one token of this kind and text, which
// is what the compiler needs to make a token of it.
inline bool lexes_as_one(std::string_view text, TokenKind kind) {
  SpanTable spans;
  auto r = lex(text, spans);
  return r && r->size() == 1 && (*r)[0].kind == kind && (*r)[0].text == text;
}

// Spans in range; a repeated token names an input token of its own kind,
// with its text; a new identifier or literal is one the compiler can make.
inline std::string check_tokens(const TokenStream& out, const TokenStream& attr, const TokenStream& item,
                                const SpanTable& spans) {
  const std::size_t inputs = attr.size() + item.size();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    if (t.span >= spans.size()) return "span handle out of range on " + describe(t);
    if (t.is_end()) {
      if (t.source != out[i - t.offset].source || t.span != out[i - t.offset].span)
        return "group end with another source or span than its group";
    } else if (t.source != kNoSource) {
      if (t.source >= inputs) return "source " + std::to_string(t.source) + " names no input token";
      const Token& in = t.source < attr.size() ? attr[t.source] : item[t.source - attr.size()];
      if (in.kind != t.kind) return "source of " + describe(t) + " names a " + describe(in);
      if ((t.is_ident() || t.is_literal() || t.is_punct()) && in.text != t.text)
        return describe(t) + " names input " + describe(in);
      if (t.is_group() && in.delimiter != t.delimiter)
        return "group names an input group of another delimiter";
    } else if (t.is_ident()) {
      if (!lexes_as_one(t.text, TokenKind::Ident))
        return "new identifier `" + std::string(t.text) + "` is not one";
    } else if (t.is_literal() && !t.string_value) {
      if (!lexes_as_one(t.text, TokenKind::Literal))
        return "new literal " + std::string(t.text) + " is not one";
    }
  }
  return {};
}

inline bool is_compile_error(const TokenStream& out) {
  return out.size() == 5 && out[0].is_ident("compile_error");
}

// compile_error ! { "message" }, every tree with the error's span.
inline std::string check_compile_error(const TokenStream& out) {
  if (!out[1].is_punct('!') || out[1].spacing != Spacing::Alone) return "compile error without an alone `!`";
  if (!out[2].is_group(Delimiter::Brace) || !out[4].is_end()) return "compile error without its brace group";
  if (!out[3].is_literal() || !out[3].string_value || out[3].text.empty())
    return "compile error without a message literal";
  for (int i : {1, 2, 3})
    if (out[i].span != out[0].span) return "compile error trees with different spans";
  return {};
}

// The output starts with the item's own tokens, in order, each naming its
// input, and goes on to the generated entry point.
inline std::string check_expanded(const TokenStream& out, const TokenStream& item) {
  if (out.size() <= item.size()) return "output without an entry point after the handler";
  for (std::size_t i = 0; i < item.size(); ++i) {
    const Token& a = item[i];
    const Token& b = out[i];
    if (a.kind != b.kind || a.text != b.text || a.delimiter != b.delimiter || a.span != b.span ||
        a.source != b.source)
      return "handler token " + std::to_string(i) + " printed back as " + describe(b) + ", was " +
             describe(a);
  }
  for (std::size_t i = item.size(); i < out.size(); ++i)
    if (out[i].is_ident("invoke")) return {};
  return "output without `invoke`";
}

// Text for a stream as the compiler would print it: a joint punctuation
// character directly followed by the next token, everything else spaced.
inline std::string to_text(const TokenStream& s, std::size_t begin, std::size_t end) {
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    const Token& t = s[i];
    switch (t.kind) {
      case TokenKind::Group:
        if (const char c = open_char(t.delimiter)) text += c;
        break;
      case TokenKind::End:
        if (const char c = close_char(t.delimiter)) text += c;
        break;
      default:
        text += t.text;
    }
    if (!(t.is_punct() && t.spacing == Spacing::Joint)) text += ' ';
  }
  return text;
}

// A literal's text as lexing it from source once more gives it back: the
// lexer reads CR LF as LF, and a literal already read that way can hold a
// CR LF again (`\` LF CR CR LF: the line continuation skips the first CR).
inline std::string relexed_literal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// The handler as printed must read back as the same tokens, parse again, and
// print again with the same spacing: a joint character the printer should
// have left alone (`<` before `-`, say) would glue into another operator.
inline std::string check_reparse(const TokenStream& out, const TokenStream& item) {
  for (std::size_t i = 0; i < item.size(); ++i)
    if (item[i].is_group(Delimiter::None)) return {};  // invisible groups have no text
  const std::string text = to_text(out, 0, item.size());
  SpanTable spans;
  auto relexed = lex(text, spans);
  if (!relexed) return "printed handler does not lex: " + std::string(relexed.error().message) + "\n" + text;
  if (relexed->size() != item.size()) return "printed handler lexes into other tokens:\n" + text;
  for (std::size_t i = 0; i < item.size(); ++i) {
    const Token& a = (*relexed)[i];
    const std::string_view want = item[i].text;
    const bool same_text = item[i].is_literal() && want.find('\r') != std::string_view::npos
                               ? a.text == relexed_literal_text(want)
                               : a.text == want;
    if (a.kind != item[i].kind || !same_text) return "printed handler lexes into other tokens:\n" + text;
  }
  auto parsed = syntax::parse_fn_item(*relexed, spans);
  // This parse runs deeper in the stack than the expansion's did: a stop of
  // the depth guard says the stack is too small to check here, not that the
  // printing is wrong.
  if (!parsed && syntax::is_depth_stop(parsed.error().message)) return {};
  if (!parsed)
    return "printed handler does not parse again: " + std::string(parsed.error().message) + "\n" + text;
  TokenStream again;
  syntax::print_fn_item(*relexed, *parsed, again);
  if (again.size() != item.size()) return "printing the printed handler again changes its length";
  for (std::size_t i = 0; i < item.size(); ++i)
    if (again[i].is_punct() && again[i].spacing != out[i].spacing)
      return "printing the printed handler again changes the spacing at token " + std::to_string(i) + ":\n" +
             text;
  return {};
}

// Every check for one expansion of (attr, item); reparse is the costly one.
inline std::string check_expansion(const TokenStream& attr, const TokenStream& item, const SpanTable& spans,
                                   const TokenStream& out, bool reparse = true) {
  std::string why = check_structure(out);
  if (why.empty()) why = check_tokens(out, attr, item, spans);
  if (!why.empty()) return why;
  if (is_compile_error(out)) return check_compile_error(out);
  why = check_expanded(out, item);
  if (why.empty() && reparse) why = check_reparse(out, item);
  return why;
}

}  // namespace wembic::robustness

// Test helpers: a stream in a compact source form where spacing shows (a
// joint punctuation character is followed directly by the next token, every
// other token by a space), and lexing snippets.
#pragma once

#include <string>
#include <string_view>

#include "host/token.h"
#include "lexer/lexer.h"

namespace wembic::test {

inline std::string source_form(const TokenStream& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Token& t = s[i];
    switch (t.kind) {
      case TokenKind::Group:
        if (const char c = open_char(t.delimiter)) {
          out += c;
        } else {
          out += "«";  // an invisible group
        }
        break;
      case TokenKind::End:
        if (const char c = close_char(t.delimiter)) {
          out += c;
        } else {
          out += "»";
        }
        break;
      case TokenKind::Literal:
        if (t.string_value) {
          out += '"';
          out += t.text;
          out += '"';
        } else {
          out += t.text;
        }
        break;
      default:
        out += t.text;
    }
    const bool glued = (t.is_punct() && t.spacing == Spacing::Joint) || t.is_group();
    if (!glued && i + 1 < s.size()) out += ' ';
  }
  return out;
}

// Lexes a snippet with real spans (line:column) into `spans`. The text must
// outlive the stream: pass a literal or keep the string.
inline TokenStream lex_or_die(std::string_view text, SpanTable& spans) {
  auto r = lex(text, spans);
  if (!r) throw std::runtime_error("lex failed: " + std::string(r.error().message));
  return std::move(*r);
}

// line:column of a span of a stream lexed from text.
inline std::string line_col(std::string_view text, const SpanTable& spans, SpanId id) {
  if (id == kCallSite) return "call-site";
  const LineColumn at = line_column(text, spans[id].byte_begin);
  return std::to_string(at.line) + ":" + std::to_string(at.column);
}

}  // namespace wembic::test

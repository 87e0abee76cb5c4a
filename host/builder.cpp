#include "host/builder.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "host/lexer.h"

namespace wembic {
namespace {

constexpr std::string_view kPunctTable[] = {"#", "!", "*", ":", "::", "->", "<",
                                            ">", "=", ";", ",", ".",  "..", "&"};

bool is_word(std::string_view text) {
  if (text.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(text[0])) return false;
  for (char c : text) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Templates are fixed text in this library; a malformed one is a bug, which
// the boundary reports as a failed expansion rather than wrong code.
[[noreturn]] void bad_template(std::string_view what, std::string_view word) {
  throw std::logic_error("malformed template: " + std::string(what) + " `" + std::string(word) + "`");
}

}  // namespace

bool is_template_punct(std::string_view sequence) {
  for (std::string_view p : kPunctTable) {
    if (p == sequence) return true;
  }
  return false;
}

Builder& Builder::ident(std::string_view text) {
  if (!is_word(text)) bad_template("not an identifier", text);
  out_.push_ident(text, span_);
  return *this;
}

Builder& Builder::punct(std::string_view sequence) {
  if (!is_template_punct(sequence)) bad_template("not a template punctuation", sequence);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    out_.push_punct(sequence[i], i + 1 < sequence.size() ? Spacing::Joint : Spacing::Alone, span_);
  }
  return *this;
}

Builder& Builder::lexed(std::string_view text) {
  SpanTable unused;
  LexOptions options;
  options.use_fixed_span = true;
  options.fixed_span = span_;
  auto lexed = lex(out_.store(text), unused, options);
  if (!lexed) throw std::logic_error("invalid token stream");
  out_.append(*lexed);
  return *this;
}

Builder& Builder::group(Delimiter delimiter, const TokenStream& inner) {
  const std::size_t g = out_.open_group(delimiter, span_);
  out_.append(inner);
  out_.close_group(g);
  return *this;
}

Builder& Builder::splice(const TokenStream& stream) {
  out_.append(stream);
  return *this;
}

Builder& Builder::splice_tree(const TokenStream& stream, std::size_t index) {
  out_.append_tree(stream, index);
  return *this;
}

Template::Template(std::string_view text) {
  // The words' texts are views, so they must live as long as the template.
  const std::string_view tmpl = tokens_.store(text);
  Builder b(kCallSite);
  std::vector<std::size_t> open;  // indices of the groups not yet closed
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    if (tmpl[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = tmpl[pos] == '"' ? tmpl.find('"', pos + 1) + 1 : tmpl.find(' ', pos);
    if (end == std::string_view::npos || end == 0) end = tmpl.size();
    const std::string_view word = tmpl.substr(pos, end - pos);
    pos = end;

    if (word == "(" || word == "[" || word == "{") {
      open.push_back(b.out_.open_group(delimiter_for_char(word[0]), kCallSite));
      if (open.size() > kMaxDepth) bad_template("nested too deep", word);
    } else if (word == ")" || word == "]" || word == "}") {
      if (open.empty() || b.out_[open.back()].delimiter != delimiter_for_char(word[0]))
        bad_template("unbalanced", word);
      b.out_.close_group(open.back());
      open.pop_back();
    } else if (word[0] == '"') {
      b.lexed(word);
    } else if (word[0] == '$') {
      splices_.push_back({b.out_.size(), word.substr(1)});
    } else if (is_word(word)) {
      b.ident(word);
    } else {
      b.punct(word);
    }
  }
  if (!open.empty()) bad_template("unclosed group in", tmpl);
  TokenStream words = b.finish();
  words.share_texts(tokens_);
  tokens_ = std::move(words);
}

Builder& Builder::quote(const Template& tmpl, std::initializer_list<Splice> splices) {
  std::size_t open[Template::kMaxDepth];  // indices of the groups not yet closed
  std::size_t depth = 0;
  const std::vector<Token>& words = tmpl.tokens_.entries();
  auto splice_point = tmpl.splices_.begin();
  for (std::size_t i = 0;; ++i) {
    for (; splice_point != tmpl.splices_.end() && splice_point->at == i; ++splice_point) {
      const Splice* found = nullptr;
      for (const Splice& s : splices) {
        if (s.name == splice_point->name) found = &s;
      }
      if (!found) bad_template("unknown splice point", splice_point->name);
      splice(*found->stream);
    }
    if (i == words.size()) break;
    const Token& word = words[i];
    if (word.kind == TokenKind::Group) {
      open[depth++] = out_.open_group(word.delimiter, span_);
    } else if (word.kind == TokenKind::End) {
      out_.close_group(open[--depth]);
    } else {
      Token t = word;
      t.span = span_;
      out_.push(t);
    }
  }
  out_.share_texts(tmpl.tokens_);
  return *this;
}

}  // namespace wembic

#include "host/builder.h"

#include "host/failure.h"
#include "host/text.h"

namespace wembic {
namespace {

constexpr TextView kPunctTable[] = {"#", "!", "*", ":", "::", "->", "<", ">", "=", ";", ",", ".", "..", "&"};

bool is_word(TextView text) {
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
[[noreturn]] void bad_template(TextView what, TextView word) {
  TextBuilder message;
  message += "malformed template: ";
  message += what;
  message += " `";
  message += word;
  message += '`';
  throw Failure(message.text());
}

// A quoted word is a string literal that reads the same as its value: the
// templates' literals are fixed ASCII messages, so no escape, line end or
// other byte needs the lexer's rules.
bool is_plain_string_literal(TextView word) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < word.size(); ++i) {
    const char c = word[i];
    if (c < ' ' || c > '~' || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

bool is_template_punct(TextView sequence) {
  for (TextView p : kPunctTable) {
    if (p == sequence) return true;
  }
  return false;
}

Builder& Builder::ident(TextView text) {
  if (!is_word(text)) bad_template("not an identifier", text);
  out_.push_ident(text, span_);
  return *this;
}

Builder& Builder::punct(TextView sequence) {
  if (!is_template_punct(sequence)) bad_template("not a template punctuation", sequence);
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    out_.push_punct(sequence[i], i + 1 < sequence.size() ? Spacing::Joint : Spacing::Alone, span_);
  }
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

Template::Template(TextView tmpl) {
  // Every text is a view into tmpl (a quoted word too), so
  // the words need no storage of their own to keep alive.
  Builder b(kCallSite);
  std::size_t open[kMaxDepth];  // indices of the groups not yet closed
  std::size_t depth = 0;
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    if (tmpl[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = tmpl[pos] == '"' ? tmpl.find('"', pos + 1) + 1 : tmpl.find(' ', pos);
    if (end == TextView::npos || end == 0) end = tmpl.size();
    const TextView word = tmpl.substr(pos, end - pos);
    pos = end;

    if (word == "(" || word == "[" || word == "{") {
      if (depth == kMaxDepth) bad_template("too deep", tmpl);
      open[depth++] = b.out_.open_group(delimiter_for_char(word[0]), kCallSite);
    } else if (word == ")" || word == "]" || word == "}") {
      if (depth == 0 || b.out_[open[depth - 1]].delimiter != delimiter_for_char(word[0]))
        bad_template("unbalanced", word);
      const std::size_t group = open[--depth];
      b.out_.close_group(group);
      if (splice_count_ > 0 && splices_[splice_count_ - 1].at > group) {
        if (spliced_group_count_ == kMaxSplicedGroups)
          bad_template("too many groups around splice points in", tmpl);
        spliced_groups_[spliced_group_count_++] = {group, b.out_.size() - 1};
      }
    } else if (word[0] == '"') {
      if (!is_plain_string_literal(word)) bad_template("not a plain string literal", word);
      b.out_.push_literal(word, kCallSite);
    } else if (word[0] == '$') {
      if (splice_count_ == kMaxSplices) bad_template("too many splice points in", tmpl);
      splices_[splice_count_++] = {b.out_.size(), word.substr(1)};
    } else if (is_word(word)) {
      b.ident(word);
    } else {
      b.punct(word);
    }
  }
  if (depth != 0) bad_template("unclosed group in", tmpl);
  tokens_ = b.finish();
}

Builder& Builder::quote(const Template& tmpl, std::initializer_list<Splice> splices) {
  // The words between splice points are copied in runs; then the groups
  // around a splice get their offsets, and the words the builder's span.
  const std::size_t base = out_.size();
  std::size_t shift[Template::kMaxSplices];  // entries spliced in up to each point
  std::size_t spliced = 0;
  std::size_t from = 0;
  for (std::size_t k = 0; k < tmpl.splice_count_; ++k) {
    const Template::SplicePoint& point = tmpl.splices_[k];
    const Splice* found = nullptr;
    for (const Splice& s : splices) {
      if (s.name == point.name) found = &s;
    }
    if (!found) bad_template("unknown splice point", point.name);
    out_.append_entries(tmpl.tokens_, from, point.at);
    out_.append(*found->stream);
    spliced += found->stream->size();
    shift[k] = spliced;
    from = point.at;
  }
  out_.append_entries(tmpl.tokens_, from, tmpl.tokens_.size());
  // Where template entry i landed.
  const auto placed = [&](std::size_t i) {
    std::size_t k = 0;
    while (k < tmpl.splice_count_ && tmpl.splices_[k].at <= i) ++k;
    return base + i + (k ? shift[k - 1] : 0);
  };
  for (std::size_t n = 0; n < tmpl.spliced_group_count_; ++n) {
    const Template::SplicedGroup& g = tmpl.spliced_groups_[n];
    const std::size_t group = placed(g.group), end = placed(g.end);
    out_[group].offset = out_[end].offset = static_cast<std::uint32_t>(end - group);
  }
  if (span_ != kCallSite) {
    for (std::size_t i = 0; i < tmpl.tokens_.size(); ++i) out_[placed(i)].span = span_;
  }
  return *this;
}

}  // namespace wembic

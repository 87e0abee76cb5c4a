#include "tools/expand_file.h"

#include <string>
#include <vector>

#include "host/lexer.h"
#include "src/lib.h"
#include "syntax/parse.h"
#include "tools/diagnostic.h"
#include "tools/source_printer.h"
#include "tools/token_lines.h"

namespace wembic::tools {
namespace {

// One annotated item found in the file, by entry index of the file stream.
struct Annotated {
  std::size_t item_begin;  // first outer attribute of the item
  std::size_t attr_begin;  // the `#` of #[invocation_handler]
  std::size_t attr_end;    // past its bracket group
  std::size_t level_end;   // end of the enclosing level (a group's End, or the file's end)
  std::size_t item_end = 0;
  std::size_t handler_size = 0;  // entries of the printed handler at the output's start
  TokenStream output;
};

// #[invocation_handler], #[a::b::invocation_handler], with or without (...).
bool is_handler_attribute(const TokenStream& s, std::size_t hash) {
  if (!s[hash].is_punct('#') || hash + 1 >= s.size() || !s[hash + 1].is_group(Delimiter::Bracket))
    return false;
  const std::size_t end = hash + 1 + s[hash + 1].offset;
  std::size_t i = hash + 2;
  std::string_view last;
  for (;;) {
    if (i >= end || !s[i].is_ident()) return false;
    last = s[i].text;
    ++i;
    if (i + 1 < end && s[i].is_punct(':') && s[i + 1].is_punct(':')) {
      i += 2;
      continue;
    }
    break;
  }
  if (last != "invocation_handler") return false;
  if (i < end && s[i].is_group(Delimiter::Parenthesis)) i += s[i].offset + 1;
  return i == end;
}

// The item that starts at item_begin with the attribute at attr_begin, as a
// stream of its own: the other outer attributes and everything after the
// attribute up to the end of the level. Each entry's source is its index in
// the file stream, so positions map back.
TokenStream item_tokens(const TokenStream& s, const Annotated& a, std::size_t end) {
  TokenStream item;
  item.reserve(end - a.item_begin);
  auto copy = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      Token t = s[i];
      t.source = static_cast<std::uint32_t>(i);
      item.push(t);
    }
  };
  copy(a.item_begin, a.attr_begin);
  copy(a.attr_end, end);
  return item;
}

// The attribute's arguments: the contents of its parenthesis group, if any.
TokenStream attr_tokens(const TokenStream& s, const Annotated& a) {
  TokenStream attr;
  const std::size_t bracket_end = a.attr_end - 1;
  const Token& last_tree_end = s[bracket_end - 1];
  if (last_tree_end.is_end() && last_tree_end.delimiter == Delimiter::Parenthesis) {
    const std::size_t group = bracket_end - 1 - last_tree_end.offset;
    for (std::size_t i = group + 1; i < bracket_end - 1; ++i) attr.push(s[i]);
  }
  return attr;
}

// Where the item ends: where the parser stops after one whole function
// item, or the end of the level when the item itself is malformed (then the
// whole level is its input, and the expansion reports the error).
std::size_t find_item_end(const TokenStream& s, const Annotated& a, const SpanTable& spans) {
  const TokenStream item = item_tokens(s, a, a.level_end);
  auto end = syntax::fn_item_end(item, spans);
  if (!end || *end == item.size()) return a.level_end;
  return item[*end].source;
}

class FileExpander {
 public:
  FileExpander(std::string_view file, std::string_view source, const TokenStream& s, SpanTable& spans)
      : file_(file), source_(source), s_(s), spans_(spans) {}

  // Expands every annotated item; false when any gave a compile error.
  bool run(std::ostream& err) {
    struct Level {
      std::size_t pos, end;
    };
    std::vector<Level> levels{{0, s_.size()}};
    std::size_t run_start = SIZE_MAX;  // first outer attribute of the current run
    bool ok = true;
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.pos >= level.end) {
        levels.pop_back();
        run_start = SIZE_MAX;
        continue;
      }
      const std::size_t i = level.pos;
      const Token& t = s_[i];
      if (t.is_punct('#') && i + 1 < level.end && s_[i + 1].is_group(Delimiter::Bracket)) {
        if (run_start == SIZE_MAX) run_start = i;
        const std::size_t after = i + 2 + s_[i + 1].offset;
        if (!is_handler_attribute(s_, i)) {
          level.pos = after;
          continue;
        }
        Annotated a{run_start, i, after, level.end, 0, 0, {}};
        ok = expand(a, err) && ok;
        level.pos = a.item_end;
        done_.push_back(std::move(a));
        run_start = SIZE_MAX;
        continue;
      }
      run_start = SIZE_MAX;
      level.pos = t.is_group() ? i + t.offset + 1 : i + 1;
      if (t.is_group()) levels.push_back({i + 1, i + t.offset});
    }
    return ok;
  }

  void print_source(std::ostream& out) const {
    std::size_t copied = 0;  // bytes of the file written so far
    for (const Annotated& a : done_) {
      const std::size_t begin = spans_[s_[a.item_begin].span].byte_begin;
      const std::size_t attr_begin = spans_[s_[a.attr_begin].span].byte_begin;
      const std::size_t after_attr =
          a.attr_end < s_.size() ? spans_[s_[a.attr_end].span].byte_begin : source_.size();
      const std::size_t end = byte_end(a.item_end);
      out << source_.substr(copied, attr_begin - copied) << source_.substr(after_attr, end - after_attr);
      std::string generated;
      const std::string indent = indentation(begin);
      tools::print_source(a.output, a.handler_size, a.output.size(), indent, generated);
      out << "\n" << generated;
      copied = end;
      // What followed the item on its line stays on a line of its own.
      while (copied < source_.size() && (source_[copied] == ' ' || source_[copied] == '\t')) ++copied;
      if (copied < source_.size() && source_[copied] == '\n')
        ++copied;
      else
        out << indent;
    }
    out << source_.substr(copied);
  }

  void print_tokens(std::ostream& out) const {
    const LineIndex lines(source_);
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < s_.size();) {
      if (next < done_.size() && done_[next].item_begin == i) {
        for (const Token& t : done_[next].output.entries())
          append_token_line(text, t, spans_, lines, source_);
        i = done_[next].item_end;
        ++next;
        continue;
      }
      append_token_line(text, s_[i], spans_, lines, source_);
      ++i;
    }
    out << text;
  }

 private:
  bool expand(Annotated& a, std::ostream& err) {
    a.item_end = find_item_end(s_, a, spans_);
    const TokenStream item = item_tokens(s_, a, a.item_end);
    const TokenStream attr = attr_tokens(s_, a);
    // The call site is the attribute, from `#` through `]`.
    SpanInfo call_site = spans_[s_[a.attr_begin].span];
    call_site.byte_end = spans_[s_[a.attr_end - 1].span].byte_end;
    spans_[kCallSite] = call_site;
    a.output = invocation_handler(attr, item, spans_);
    a.handler_size = item.size();
    const TokenStream& out = a.output;
    if (out.size() == 5 && out[0].is_ident("compile_error") && out[3].string_value) {
      print_diagnostic(err, file_, source_, spans_[out[0].span], out[3].text);
      return false;
    }
    return true;
  }

  std::size_t byte_end(std::size_t item_end) const {
    // The last entry before item_end is a leaf or a group's End; both carry
    // a span whose end is the item's last byte.
    return spans_[s_[item_end - 1].span].byte_end;
  }
  std::string indentation(std::size_t byte) const {
    std::size_t line = source_.rfind('\n', byte == 0 ? 0 : byte - 1);
    line = (line == std::string_view::npos || byte == 0) ? 0 : line + 1;
    std::string indent;
    for (std::size_t i = line; i < byte && (source_[i] == ' ' || source_[i] == '\t'); ++i)
      indent += source_[i];
    return indent;
  }

  std::string_view file_;
  std::string_view source_;
  const TokenStream& s_;
  SpanTable& spans_;
  std::vector<Annotated> done_;
};

}  // namespace

int expand_file(std::string_view file_name, std::string_view source, OutputForm form, std::ostream& out,
                std::ostream& err) {
  SpanTable spans;
  LexOptions options;
  options.source_file = true;
  auto lexed = lex(source, spans, options);
  if (!lexed) {
    print_diagnostic(err, file_name, source, spans[lexed.error().span], lexed.error().message);
    return 1;
  }
  FileExpander expander(file_name, source, *lexed, spans);
  if (!expander.run(err)) return 1;
  if (form == OutputForm::Tokens) {
    expander.print_tokens(out);
  } else {
    expander.print_source(out);
  }
  return 0;
}

}  // namespace wembic::tools

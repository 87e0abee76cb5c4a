/*
 * Writes tokens and lone group delimiters as lines of text, each ending in a position or a
 * call-site mark. A LineIndex is built first, in one scan that records line starts and which lines
 * hold non-ASCII bytes; the append functions then ask locate for a line and column and add them to
 * the output's block. locate is const but updates a cache, so threads sharing one index would need
 * a lock.
 */
#include "tools/token_lines.h"

#include <algorithm>
#include <string>

namespace wembic::tools {
namespace {

std::string delimiter_text(Delimiter d, bool open) {
  const char c = open ? open_char(d) : close_char(d);
  return c ? std::string(1, c) : "none";
}

void append_position(std::string& out, std::uint32_t line, std::uint32_t column) {
  out += " @";
  out += std::to_string(line);
  out += ':';
  out += std::to_string(column);
  out += '\n';
}

}  // namespace

LineIndex::LineIndex(std::string_view text, TextPosition from, std::size_t end) : text_(text), from_(from) {
  end = std::min(end, text.size());
  // Entry 0 is where the stretch begins, which may be mid-line, so locate adds from_.column to it
  // alone.
  starts_.push_back(static_cast<std::uint32_t>(from.offset));
  non_ascii_.push_back(false);
  for (std::size_t i = from.offset; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      starts_.push_back(static_cast<std::uint32_t>(i + 1));
      non_ascii_.push_back(false);
    } else if (c >= 0x80) {
      non_ascii_.back() = true;
    }
  }
}

void LineIndex::locate(std::size_t offset, std::uint32_t& line, std::uint32_t& column) const {
  // The first start past offset is one beyond the wanted line: with starts 0, 10, 25, offset 10
  // gives index 1. An offset before the stretch falls to index 0 and is clamped to its start
  // below.
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const std::size_t index =
      next == starts_.begin() ? 0 : static_cast<std::size_t>(next - starts_.begin()) - 1;
  const std::size_t start = starts_[index];
  line = from_.line + static_cast<std::uint32_t>(index);
  const std::uint32_t first = index == 0 ? from_.column : 1;
  offset = std::max(offset, start);
  if (!non_ascii_[index]) {
    column = first + static_cast<std::uint32_t>(offset - start);
    return;
  }
  std::size_t i = start;
  column = first;
  // Counting resumes only on the same line and at or before offset; an earlier offset is counted
  // again from the line's start.
  if (cached_line_ == index && cached_offset_ <= offset) {
    i = cached_offset_;
    column = cached_column_;
  }
  // UTF-8 continuation bytes (10xxxxxx) add nothing, so a two-byte character moves the column by
  // one.
  for (; i < offset && i < text_.size(); ++i) column += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
  cached_line_ = index;
  cached_offset_ = offset;
  cached_column_ = column;
}

void append_delimiter_line(Output& out, bool open, Delimiter delimiter, const LineIndex& lines,
                           std::size_t at) {
  std::string& text = out.block();
  text += open ? "open " : "close ";
  text += delimiter_text(delimiter, open);
  std::uint32_t line = 0, column = 0;
  lines.locate(at, line, column);
  append_position(text, line, column);
}

void append_token_line(Output& output, const Token& t, const SpanTable& spans, const LineIndex& lines,
                       std::string_view text) {
  std::string& out = output.block();
  switch (t.kind) {
    case TokenKind::Ident:
      out += "ident ";
      out += t.text;
      break;
    case TokenKind::Punct:
      out += "punct ";
      out += t.text;
      out += t.spacing == Spacing::Joint ? " joint" : " alone";
      break;
    case TokenKind::Literal:
      out += "literal ";
      if (t.string_value) out += '"';
      output.append(t.text);
      if (t.string_value) out += '"';
      break;
    case TokenKind::Group:
      out += "open ";
      out += delimiter_text(t.delimiter, true);
      break;
    case TokenKind::End:
      out += "close ";
      out += delimiter_text(t.delimiter, false);
      break;
  }
  // Returns before the table lookup, since call-site tokens print no position.
  if (t.span == kCallSite) {
    out += " @call-site\n";
    return;
  }
  const SpanInfo& at = spans[t.span];
  // A real group's span runs from its opening to its closing delimiter; a
  // doc comment's brackets have no characters of their own and stand at the
  // comment's start (even when the comment's text ends in `]`).
  const std::size_t last = at.byte_end > 0 ? at.byte_end - 1 : 0;
  // Both ends of the span must match the delimiters: for `(a)` at bytes 4 to 7, last is 6 and the
  // close line gets the position of `)`. Otherwise the span's start is used.
  if (t.is_end() && at.byte_end > at.byte_begin + 1 && last < text.size() &&
      text[at.byte_begin] == delimiter_text(t.delimiter, true)[0] &&
      text[last] == delimiter_text(t.delimiter, false)[0]) {
    std::uint32_t line = 0, column = 0;
    lines.locate(last, line, column);
    append_position(out, line, column);
    return;
  }
  std::uint32_t line = 0, column = 0;
  lines.locate(at.byte_begin, line, column);
  append_position(out, line, column);
}

}  // namespace wembic::tools

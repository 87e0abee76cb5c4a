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
  lines_.push_back({from.offset, true});
  for (std::size_t i = from.offset; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      lines_.push_back({i + 1, true});
    } else if (c >= 0x80) {
      lines_.back().ascii = false;
    }
  }
}

void LineIndex::locate(std::size_t offset, std::uint32_t& line, std::uint32_t& column) const {
  const auto next = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                     [](std::size_t o, const Line& l) { return o < l.start; });
  const std::size_t index = next == lines_.begin() ? 0 : static_cast<std::size_t>(next - lines_.begin()) - 1;
  const Line& at = lines_[index];
  line = from_.line + static_cast<std::uint32_t>(index);
  const std::uint32_t first = index == 0 ? from_.column : 1;
  offset = std::max(offset, at.start);
  if (at.ascii) {
    column = first + static_cast<std::uint32_t>(offset - at.start);
    return;
  }
  std::size_t i = at.start;
  column = first;
  if (cached_line_ == index && cached_offset_ <= offset) {
    i = cached_offset_;
    column = cached_column_;
  }
  for (; i < offset && i < text_.size(); ++i) column += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
  cached_line_ = index;
  cached_offset_ = offset;
  cached_column_ = column;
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
  if (t.span == kCallSite) {
    out += " @call-site\n";
    return;
  }
  const SpanInfo& at = spans[t.span];
  // A real group's span runs from its opening to its closing delimiter; a
  // doc comment's brackets have no characters of their own and stand at the
  // comment's start (even when the comment's text ends in `]`).
  const std::size_t last = at.byte_end > 0 ? at.byte_end - 1 : 0;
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

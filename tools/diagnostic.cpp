/*
 * Writes an error with its file position and the source line it falls on, carets under the span.
 * The span's first byte gives both the line number and the quoted line, so a longer span shows
 * only its first line.
 */
#include "tools/diagnostic.h"

#include <algorithm>
#include <string>

namespace wembic::tools {
namespace {

// The line holding byte offset `at`, without its line break.
std::string_view line_around(std::string_view source, std::size_t at) {
  at = std::min(at, source.size());
  // With at 0, at - 1 would wrap and search the whole text. An offset on a line break belongs to
  // the line it ends: in "ab\ncd", 2 gives "ab".
  const std::size_t newline = at == 0 ? std::string_view::npos : source.rfind('\n', at - 1);
  const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t end = source.find('\n', at);
  if (end == std::string_view::npos) end = source.size();
  std::string_view line = source.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::size_t utf8_chars(std::string_view s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes (10xxxxxx) add nothing, so a two-byte letter gets one caret.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

void print_diagnostic(std::ostream& err, std::string_view file, std::string_view source, TextPosition start,
                      const SpanInfo& where, std::string_view message) {
  err << "error: " << message << "\n";
  if (where.location != Location::Located) {
    err << " --> " << file << "\n\n";
    return;
  }
  std::uint32_t line_number = 0, column = 0;
  LineIndex(source, start, where.byte_begin).locate(where.byte_begin, line_number, column);
  const std::string number = std::to_string(line_number);
  const std::string gutter(number.size(), ' ');
  err << gutter << "--> " << file << ":" << line_number << ":" << column << "\n";
  const std::string_view line = line_around(source, where.byte_begin);
  // Valid because line is a view into source, not a copy.
  const std::size_t line_begin = static_cast<std::size_t>(line.data() - source.data());
  // An empty span widens to one byte; the line's end caps it.
  const std::size_t span_end =
      std::min<std::size_t>(std::max(where.byte_end, where.byte_begin + 1), line_begin + line.size());
  const std::size_t width =
      std::max<std::size_t>(1, where.byte_begin < span_end
                                   ? utf8_chars(source.substr(where.byte_begin, span_end - where.byte_begin))
                                   : 1);
  err << gutter << " |\n";
  err << number << " | " << line << "\n";
  // column is unsigned: 0 - 1 would wrap to a huge padding.
  err << gutter << " | " << std::string(column > 0 ? column - 1 : 0, ' ') << std::string(width, '^')
      << "\n\n";
}

}  // namespace wembic::tools

#include "tools/diagnostic.h"

#include <algorithm>
#include <string>
#include <vector>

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

// The length of the well-formed UTF-8 sequence at s[i] (0 if there is
// none), and its code point.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  const std::size_t len = c < 0x80                ? 1
                          : c >= 0xC2 && c < 0xE0 ? 2
                          : c >= 0xE0 && c < 0xF0 ? 3
                          : c >= 0xF0 && c < 0xF5 ? 4
                                                  : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? c : c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(i + k) & 0x3F);
  }
  const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (len > 1 && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) return 0;
  return len;
}

// Characters that would act on a terminal rather than show: C0 and C1
// controls (a tab aside) and DEL, and the marks that reorder text.
bool acts_on_terminal(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0) || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string hex(unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return out;
}

// A source line as it may be echoed: such characters as Rust escapes
// (`\u{1b}`), a byte that is not UTF-8 as `\xff`. columns, if given, gets
// the characters shown for the line's bytes before each offset, so that a
// caret can stand under what it points at.
std::string shown_line(std::string_view line, std::vector<std::size_t>* columns) {
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < line.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(line, i, cp);
    std::string escape;
    if (len == 0) {
      escape = "\\x" + std::string(static_cast<unsigned char>(line[i]) < 0x10 ? "0" : "") +
               hex(static_cast<unsigned char>(line[i]));
    } else if (acts_on_terminal(cp)) {
      escape = "\\u{" + hex(static_cast<unsigned>(cp)) + "}";
    }
    const std::size_t step = len == 0 ? 1 : len;
    if (columns)
      for (std::size_t k = 0; k < step; ++k) columns->push_back(shown);
    if (escape.empty()) {
      out.append(line.substr(i, step));
      ++shown;
    } else {
      out += escape;
      shown += escape.size();
    }
    i += step;
  }
  if (columns) columns->push_back(shown);
  return out;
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
  const std::size_t line_begin = static_cast<std::size_t>(line.data() - source.data());
  const std::size_t span_end =
      std::min<std::size_t>(std::max(where.byte_end, where.byte_begin + 1), line_begin + line.size());
  // The carets stand under what the span's characters are shown as: the
  // column counts characters, and an escape shows one as several.
  std::vector<std::size_t> shown_at;
  const std::string shown = shown_line(line, &shown_at);
  const std::size_t at = std::min(where.byte_begin - line_begin, line.size());
  const std::size_t shift = shown_at[at] - utf8_chars(line.substr(0, at));
  const std::size_t width = std::max<std::size_t>(1, shown_at[span_end - line_begin] - shown_at[at]);
  err << gutter << " |\n";
  err << number << " | " << shown << "\n";
  err << gutter << " | " << std::string((column > 0 ? column - 1 : 0) + shift, ' ') << std::string(width, '^')
      << "\n\n";
}

}  // namespace wembic::tools

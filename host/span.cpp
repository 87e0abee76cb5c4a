/*
 * Derives a position by one scan from the text's start.
 */
#include "host/span.h"

namespace wembic {

LineColumn line_column(TextView text, std::size_t offset) {
  LineColumn at;
  std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (; i < offset && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      // UTF-8 continuation bytes add 0: é, two bytes, takes column from 1 to 2.
      at.column += (c & 0xC0) != 0x80;
    }
  }
  return at;
}

}  // namespace wembic

#include "syntax/ident.h"

#include <algorithm>
#include <array>

namespace wembic::syntax {
namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 48> kReserved = {
    "Self",   "_",      "abstract", "as",     "become",  "box",    "break", "const", "continue", "crate",
    "do",     "else",   "enum",     "extern", "false",   "final",  "fn",    "for",   "if",       "impl",
    "in",     "let",    "loop",     "macro",  "match",   "mod",    "move",  "mut",   "override", "priv",
    "pub",    "ref",    "return",   "self",   "static",  "struct", "super", "trait", "true",     "type",
    "typeof", "unsafe", "unsized",  "use",    "virtual", "where",  "while", "yield",
};

}  // namespace

bool is_reserved_word(std::string_view text) {
  return std::binary_search(kReserved.begin(), kReserved.end(), text);
}

}  // namespace wembic::syntax

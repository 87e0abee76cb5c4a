// Character classes the lexer needs beyond ASCII. Callers handle ASCII
// themselves (it is the fast path); these answer for code points >= 0x80.
#pragma once

namespace wembic {

bool is_xid_start_non_ascii(char32_t c);
bool is_xid_continue_non_ascii(char32_t c);
// Whether the compiler prints the character as `\u{...}` when it escapes a
// doc comment into a string literal (unprintable and grapheme-extending
// characters).
bool needs_unicode_escape_non_ascii(char32_t c);

}  // namespace wembic

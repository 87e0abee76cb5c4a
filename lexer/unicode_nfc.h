// Unicode normalization form C, for identifiers (the compiler interns every
// identifier in NFC).
#pragma once

#include <vector>

namespace wembic {

// Replaces chars by their NFC form; scratch is working space, kept by the
// caller so that repeated calls do not allocate.
void to_nfc(std::vector<char32_t>& chars, std::vector<char32_t>& scratch);

}  // namespace wembic

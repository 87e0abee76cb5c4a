// Prints a token stream as readable Rust source: statements and items on
// their own lines, brace groups indented, spaces where rustfmt would put
// them. Used for the code the macro writes; the user's own code is copied
// from the file as it stands.
#pragma once

#include <string>

#include "host/token.h"

namespace wembic::tools {

// Appends the trees of [begin, end) of stream to out, each line starting
// with indent.
void print_source(const TokenStream& stream, std::size_t begin, std::size_t end, const std::string& indent,
                  std::string& out);

}  // namespace wembic::tools

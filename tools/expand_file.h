// Expands every item of a Rust source file annotated #[invocation_handler]
// (or #[path::to::invocation_handler], with or without arguments), as rustc
// would, and prints the file with each such item replaced by its expansion.
#pragma once

#include <ostream>
#include <string_view>

namespace wembic::tools {

enum class OutputForm { Source, Tokens };

// Returns the exit status: 0 when every expansion succeeded, 1 when one gave
// a compile error or the file does not lex (diagnostics on err).
int expand_file(std::string_view file_name, std::string_view source, OutputForm form, std::ostream& out,
                std::ostream& err);

}  // namespace wembic::tools

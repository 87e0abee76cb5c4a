// Expands every item of a Rust source file annotated #[invocation_handler]
// (or #[path::to::invocation_handler], with or without arguments), as rustc
// would, and prints the file with each such item replaced by its expansion.
#pragma once

#include <ostream>
#include <string_view>

#include "tools/output.h"
#include "tools/source_reader.h"

namespace wembic::tools {

enum class OutputForm { Source, Tokens };

// Reads the file from reader and prints it piece by piece, each piece as soon
// as its items are expanded. Returns the exit status: 0 when every expansion
// succeeded; 1 when one gave a compile error or the file does not lex
// (diagnostics on err; nothing more is printed on out after the piece that
// holds the first error); 2 when the file cannot be read or out cannot be
// written (reading stops at the first failed write).
int expand_file(std::string_view file_name, SourceReader& reader, OutputForm form, Output& out,
                std::ostream& err);

}  // namespace wembic::tools

/*
 * Appends the tokens in order, the literal landing between its group's opening and closing.
 */
#include "host/compile_error.h"

namespace wembic {

TokenStream to_compile_error(const ExpansionError& error) {
  TokenStream out;
  out.push_ident("compile_error", error.span);
  out.push_punct('!', Spacing::Alone, error.span);
  const std::size_t group = out.open_group(Delimiter::Brace, error.span);
  // Token texts are views, so the message goes into the stream's storage.
  const std::size_t literal = out.push_literal(out.store(error.message), error.span);
  out[literal].string_value = true;
  out.close_group(group);
  return out;
}

}  // namespace wembic

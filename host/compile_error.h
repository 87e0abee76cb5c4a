// The compile-error form of one expansion error:
//   compile_error ! { "message" }
// every tree and the literal carrying the error's span.
#pragma once

#include "host/result.h"
#include "host/token.h"

namespace wembic {

TokenStream to_compile_error(const ExpansionError& error);

}  // namespace wembic

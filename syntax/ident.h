// The identifier rule used wherever a name is read from tokens: an identifier
// token whose printed text is not one of the reserved words. Raw identifiers
// print with `r#`, so `r#fn` is an identifier; `async`, `dyn` and `try` are
// not reserved here.
#pragma once

#include "host/text_view.h"

namespace wembic::syntax {

bool is_reserved_word(TextView text);

}  // namespace wembic::syntax

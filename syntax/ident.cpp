#include "syntax/ident.h"

#include "host/token_kind.h"

namespace wembic::syntax {

bool is_reserved_word(std::string_view text) {
  return is_reserved(word_kind(text));
}

}  // namespace wembic::syntax

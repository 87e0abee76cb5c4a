/*
 * Tells whether a word is reserved by classifying its text first.
 */
#include "syntax/ident.h"

#include "host/token_kind.h"

namespace wembic::syntax {

bool is_reserved_word(TextView text) {
  return is_reserved(word_kind(text));
}

}  // namespace wembic::syntax

// Failure: what the core throws when an expansion cannot go on at all: the
// records a caller passed are malformed, an output passes a limit of the C
// ABI, or the core itself is at fault (a malformed template). The C entry's
// guard (host/c_abi_guard.h) catches it as the std::exception it is and
// fails the call with its message. A mistake in the user's code is never a
// Failure but an ExpansionError (host/result.h), which becomes a compile
// error.
#pragma once

#include <exception>
#include <utility>

#include "host/text.h"

namespace wembic {

class Failure : public std::exception {
 public:
  explicit Failure(Text message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Text message_;
};

}  // namespace wembic

// How a C entry is made: run_expansion for one that expands tokens, around
// guard_entry, through which every entry runs its body. No C++ exception may
// reach rustc, which aborts on a foreign exception without a diagnostic. A
// caught exception becomes WEMBIC_FAILED with its message, and the shim
// panics with that message, which rustc reports as a failed expansion.
#pragma once

#include <exception>

#include "host/c_abi.h"
#include "host/span.h"
#include "host/token.h"

namespace wembic {

// The expansion a C entry registers: the attribute's tokens and the item in,
// the output stream back (a compile error being output too).
using Expansion = TokenStream (*)(const TokenStream& attr, const TokenStream& item, const SpanTable& spans);

// The body of an expanding C entry: reads the records, runs expand, and
// answers with records, or with the span locations the answer rests on
// (WEMBIC_NEED_SPANS), or with WEMBIC_FAILED and a message.
int run_expansion(const WembicInput* input, WembicOutput* output, Expansion expand) noexcept;

// Releases whatever output already holds and makes it a failure carrying
// message (copied). Returns WEMBIC_FAILED. Never throws.
int fail_output(WembicOutput* output, const char* message) noexcept;

template <class Body>
int guard_entry(WembicOutput* output, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return fail_output(output, e.what());
  } catch (...) {
    return fail_output(output, "the expansion threw a C++ exception that is not a std::exception");
  }
}

}  // namespace wembic

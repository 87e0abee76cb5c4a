// Every C entry runs its body through guard_entry: no C++ exception may reach
// rustc, which aborts on a foreign exception without a diagnostic. A caught
// exception becomes WEMBIC_FAILED with its message, and the shim panics with
// that message, which rustc reports as a failed expansion.
#pragma once

#include <exception>

#include "host/c_abi.h"

namespace wembic {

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

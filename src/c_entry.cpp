// The macro's C entry, which the shim's #[invocation_handler] calls.
#include "host/c_abi.h"
#include "host/c_abi_guard.h"
#include "src/lib.h"

extern "C" int wembic_invocation_handler(const WembicInput* input, WembicOutput* output) {
  return wembic::run_expansion(input, output, wembic::invocation_handler);
}

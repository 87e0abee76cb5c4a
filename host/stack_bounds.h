// The calling thread's stack, as far as the platform says. Every platform
// the core builds for grows stacks downward, so the room left is the
// distance from the current frame down to the low end.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace wembic {

struct StackBounds {
  std::uintptr_t low = 0;   // lowest usable address
  std::uintptr_t high = 0;  // one past the highest
  bool contains(std::uintptr_t at) const { return low <= at && at < high; }
};

// The bounds of the stack the calling thread started on, or empty bounds
// (containing nothing) where the platform has no way to tell. Costs a
// system call or two, and on Linux's main thread a read of /proc/self/maps:
// ask once per expansion, not per rule.
StackBounds current_stack_bounds();

// An address in the caller's frame: where the stack is in use down to.
inline std::uintptr_t stack_position() {
#if defined(__GNUC__) || defined(__clang__)
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#elif defined(_MSC_VER)
  return reinterpret_cast<std::uintptr_t>(_AddressOfReturnAddress());
#else
  volatile char here = 0;
  return reinterpret_cast<std::uintptr_t>(&here);
#endif
}

// Marks where an expansion entered the core on this thread, for the stacks
// whose bounds cannot be read (a fiber, a stack segment the caller switched
// to): there the stack used since this frame is all the core can measure.
// Nested entries keep the outermost one, since the budget counts everything
// the core uses; the mark goes when its entry returns.
class StackEntry {
 public:
  StackEntry();
  ~StackEntry();
  StackEntry(const StackEntry&) = delete;
  StackEntry& operator=(const StackEntry&) = delete;

  // The outermost live entry's frame on the calling thread, or 0 for none.
  static std::uintptr_t frame();

 private:
  bool outermost_;
};

}  // namespace wembic

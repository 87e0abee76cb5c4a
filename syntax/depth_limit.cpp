#include "syntax/depth_limit.h"

#include "syntax/parse.h"

namespace wembic::syntax::detail {

DepthLimit::DepthLimit() {
  // Asking the platform can cost more than a parse (glibc reads
  // /proc/self/maps for the main thread), and a thread's stack stays where
  // it is: ask once per thread, and again when this frame lies outside what
  // was learned.
  thread_local StackBounds learned = current_stack_bounds();
  const std::uintptr_t here = stack_position();
  if (!learned.contains(here)) learned = current_stack_bounds();
  const StackBounds stack = learned;
  if (!stack.contains(here)) {
    // No bounds, or bounds of another stack than the one in use (a fiber or
    // a stack segment switched to by the caller): count levels only.
    max_depth_ = kUnknownStackDepth;
    floor_ = 0;
    return;
  }
  max_depth_ = kMaxDepth;
  // With less than the margin left even the first level is refused.
  floor_ = here - stack.low > kStackMargin ? stack.low + kStackMargin : UINTPTR_MAX;
}

}  // namespace wembic::syntax::detail

#include "syntax/depth_limit.h"

#include "syntax/parse.h"

namespace wembic::syntax::detail {

DepthLimit::DepthLimit() {
  const StackBounds stack = current_stack_bounds();
  const std::uintptr_t here = stack_position();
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

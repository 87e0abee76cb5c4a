#include "syntax/depth_limit.h"

namespace wembic::syntax::detail {

namespace {

// The floor for a frame on a stack whose bounds are unknown: kEntryBudget
// below the core's entry, when this frame lies on the entry's stack within
// the budget, else below this frame (the C++ entry called directly, or the
// entry made on another stack than the one in use).
std::uintptr_t budget_floor(std::uintptr_t here) {
  std::uintptr_t origin = StackEntry::frame();
  if (origin == 0 || here > origin || origin - here >= kEntryBudget) origin = here;
  return origin > kEntryBudget ? origin - kEntryBudget : 0;
}

}  // namespace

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
    // a stack segment switched to by the caller): what the core has used
    // since it was entered is all there is to measure.
    floor_ = budget_floor(here);
    return;
  }
  const std::uintptr_t left = here - stack.low;
  if (left > kStackMargin) {
    floor_ = stack.low + kStackMargin;
    return;
  }
  // The caller left less than the margin: parse on in what there is, down
  // to the leaf room, and say so when even that runs out. With less than
  // the leaf room the first level is refused.
  caller_left_little_ = true;
  floor_ = left > kLeafRoom ? stack.low + kLeafRoom : UINTPTR_MAX;
}

TextView DepthLimit::refusal() const {
  return caller_left_little_ ? kNoStackLeft : kNestingTooDeep;
}

}  // namespace wembic::syntax::detail

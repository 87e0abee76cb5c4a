// How deep the grammar may recurse on the calling thread. Internal to
// syntax/.
//
// Every recursion cycle of the grammar enters a level here. A level is
// refused past the fixed limit, and when the stack left below the current
// frame falls under the margin: the same input may arrive on rustc's 8 MiB
// thread, a thread with RUST_MIN_STACK raised, or wembic-expand's main
// thread under `ulimit -s 1024`, and none of them may overflow. Where the
// bounds are unknown, the floor is a fixed budget below the core's entry.
#pragma once

#include <cstdint>

#include "host/stack_bounds.h"
#include "host/text_view.h"
#include "syntax/parse.h"

namespace wembic::syntax::detail {

class DepthLimit {
 public:
  // Reads the calling thread's stack bounds: construct one per parse, on
  // the thread that parses.
  DepthLimit();

  // One level deeper; false when it is refused. Every enter is matched by a
  // leave, refused or not.
  bool enter() { return ++depth_ <= kMaxDepth && stack_position() >= floor_; }
  void leave() { --depth_; }

  // Why a level was refused: too deep, or too little stack left by the
  // caller to parse at the usual margin.
  TextView refusal() const;

 private:
  unsigned depth_ = 0;
  bool caller_left_little_ = false;
  std::uintptr_t floor_;  // the lowest frame address a level may start at
};

}  // namespace wembic::syntax::detail

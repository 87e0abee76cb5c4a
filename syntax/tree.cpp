#include "syntax/tree.h"

namespace wembic::syntax {
namespace {

// The types still to be freed. Most types nest a few levels at most, so the
// first few wait here rather than in a heap block of their own.
using Pending = SmallVector<Type, 4>;

// Moves the types directly inside t to the end of out.
void take_nested(Type& t, Pending& out) {
  for (Type& e : t.elems) out.push_back(std::move(e));
  t.elems.clear();
  for (PathSegment& segment : t.path.segments) {
    for (GenericArgument& arg : segment.angle_args) {
      for (Type& e : arg.type) out.push_back(std::move(e));
      arg.type.clear();
    }
  }
}

bool has_nested(const Type& t) {
  if (!t.elems.empty()) return true;
  for (const PathSegment& segment : t.path.segments)
    for (const GenericArgument& arg : segment.angle_args)
      if (!arg.type.empty()) return true;
  return false;
}

}  // namespace

Type::~Type() {
  if (!has_nested(*this)) return;
  Pending pending;
  take_nested(*this, pending);
  while (!pending.empty()) {
    Type t = std::move(pending.back());
    pending.pop_back();
    take_nested(t, pending);
  }  // t has nothing nested left: its own destructor returns at once
}

}  // namespace wembic::syntax

// The one place that asks the platform about the thread's stack.
#include "host/stack_bounds.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__APPLE__) || defined(__linux__)
#include <pthread.h>
#endif

#include <cstddef>

namespace wembic {

namespace {
thread_local std::uintptr_t entry_frame = 0;
}  // namespace

StackEntry::StackEntry() : outermost_(entry_frame == 0) {
  if (outermost_) entry_frame = stack_position();
}

StackEntry::~StackEntry() {
  if (outermost_) entry_frame = 0;
}

std::uintptr_t StackEntry::frame() {
  return entry_frame;
}

#if defined(_WIN32)

// Windows 8 and later; the reservation includes the guard pages at its low
// end, which the caller's margin stays clear of.
StackBounds current_stack_bounds() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return {static_cast<std::uintptr_t>(low), static_cast<std::uintptr_t>(high)};
}

#elif defined(__APPLE__)

// The address macOS gives is the stack's high end.
StackBounds current_stack_bounds() {
  const pthread_t self = pthread_self();
  const auto high = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self));
  const std::size_t size = pthread_get_stacksize_np(self);
  if (size == 0 || size > high) return {};
  return {high - size, high};
}

#elif defined(__linux__)

// glibc and musl both answer for the main thread too (from the stack rlimit
// and the mapping), not only for threads they started.
StackBounds current_stack_bounds() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
  void* low = nullptr;
  std::size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!ok || size == 0) return {};
  const auto base = reinterpret_cast<std::uintptr_t>(low);
  return {base, base + size};
}

#else

StackBounds current_stack_bounds() {
  return {};
}

#endif

}  // namespace wembic

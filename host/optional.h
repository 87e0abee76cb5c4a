// Optional<T>: a value or nothing, for the core's few "if any" answers.
// <optional> costs more to compile than the core's own headers.
#pragma once

#include <new>
#include <utility>

namespace wembic {

template <class T>
class Optional {
 public:
  Optional() {}
  Optional(T value) { emplace(std::move(value)); }
  Optional(const Optional& other) {
    if (other.has_) emplace(other.value_);
  }
  Optional(Optional&& other) noexcept {
    if (other.has_) emplace(std::move(other.value_));
  }
  Optional& operator=(Optional other) noexcept {
    reset();
    if (other.has_) emplace(std::move(other.value_));
    return *this;
  }
  ~Optional() { reset(); }

  bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    has_ = true;
    return value_;
  }
  void reset() {
    if (has_) value_.~T();
    has_ = false;
  }

 private:
  static_assert(noexcept(T(std::declval<T&&>())), "values move without throwing");
  bool has_ = false;
  union {
    T value_;
  };
};

}  // namespace wembic

// Failures are values: a step gives its value or one expansion error, and the
// caller passes the error on unchanged.
#pragma once

#include <new>
#include <utility>

#include "host/span.h"
#include "host/text.h"

namespace wembic {

struct ExpansionError {
  SpanId span = kCallSite;
  Text message;
};

// The value or the error, in one union with a flag. Hand-written rather
// than a std::variant: every Result<T> of the core is instantiated in most
// translation units, and the variant's generic machinery (visitation
// tables, converting constructors) cost more to compile than all the rest
// of a result's uses.
template <class T>
class [[nodiscard]] Result {
  // A move assignment destroys the old content before it moves the new in:
  // a move that threw there would leave nothing for the destructor.
  static_assert(noexcept(T(std::declval<T&&>())), "values move without throwing");

 public:
  Result(T value) : ok_(true) { ::new (static_cast<void*>(&value_)) T(std::move(value)); }
  // The value made in place as T{}, for a value that its maker fills in
  // where it stands: a large one moves at a cost.
  struct InPlace {};
  explicit Result(InPlace) : ok_(true) { ::new (static_cast<void*>(&value_)) T{}; }
  Result(ExpansionError error) : ok_(false) {
    ::new (static_cast<void*>(&error_)) ExpansionError(std::move(error));
  }
  Result(Result&& other) noexcept : ok_(other.ok_) { take(other); }
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      destroy();
      ok_ = other.ok_;
      take(other);
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  const ExpansionError& error() const { return error_; }
  ExpansionError take_error() { return std::move(error_); }

 private:
  void take(Result& other) noexcept {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
    } else {
      ::new (static_cast<void*>(&error_)) ExpansionError(std::move(other.error_));
    }
  }
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~ExpansionError();
    }
  }

  bool ok_;
  union {
    T value_;
    ExpansionError error_;
  };
};

}  // namespace wembic

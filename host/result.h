// Failures are values: a step gives its value or one expansion error, and the
// caller passes the error on unchanged.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "host/span.h"

namespace wembic {

struct ExpansionError {
  SpanId span = kCallSite;
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(ExpansionError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const ExpansionError& error() const { return std::get<1>(v_); }
  ExpansionError take_error() { return std::move(std::get<1>(v_)); }

 private:
  std::variant<T, ExpansionError> v_;
};

}  // namespace wembic

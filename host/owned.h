// Owned<T>: sole ownership of one heap object, deleted with its owner. The
// core's few owning pointers need nothing more, and <memory>, where
// std::unique_ptr lives, costs more to compile than any of the core's own
// headers.
#pragma once

namespace wembic {

template <class T>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* object) : object_(object) {}
  Owned(Owned&& other) noexcept : object_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      delete object_;
      object_ = other.release();
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { delete object_; }

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  // Gives the object up to the caller, who then deletes it.
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  T* object_ = nullptr;
};

}  // namespace wembic

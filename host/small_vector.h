// SmallVector: the one small-buffer container.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace wembic {

namespace small_vector_detail {
// The room for the first N elements.
template <class T, std::size_t N>
struct InlineRoom {
  T* get() { return reinterpret_cast<T*>(bytes); }
  const T* get() const { return reinterpret_cast<const T*>(bytes); }
  alignas(T) unsigned char bytes[N * sizeof(T)];
};
// None: everything on the heap, and nothing here needs T's size, so T may
// still be incomplete where the vector is declared.
template <class T>
struct InlineRoom<T, 0> {
  T* get() { return nullptr; }
  const T* get() const { return nullptr; }
};
}  // namespace small_vector_detail

// A vector whose first N elements live inside it, for the short lists that
// are made by the million: a heap block for each of a signature's lists
// (parameters, path segments, generic arguments) was most of what parsing a
// small item cost, and the lexer's stack of open delimiters is rarely more
// than a few deep. With N = 0 it is the plain growable array, for a list
// that holds its own type (a type's element types) or that is seldom short;
// <vector> costs more to compile than this header.
// The room is a base class so that N = 0 takes no space.
template <class T, std::size_t N>
class SmallVector : small_vector_detail::InlineRoom<T, N> {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVector() = default;
  // Delegates, so that the destructor cleans up after a copy that throws.
  SmallVector(const SmallVector& other) : SmallVector() { copy_from(other); }
  SmallVector(SmallVector&& other) noexcept { take(other); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) {
      clear();
      copy_from(other);
    }
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      clear();
      release();
      take(other);
    }
    return *this;
  }
  ~SmallVector() {
    clear();
    release();
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      if constexpr (sizeof...(Args) != 0) {
        // The arguments may refer to an element (`v.push_back(v.back())`):
        // make the new element before growing frees the old block.
        T value(std::forward<Args>(args)...);
        grow(capacity_ == 0 ? 1 : capacity_ * 2);
        return *::new (static_cast<void*>(data_ + size_++)) T(std::move(value));
      }
      // Without arguments nothing can refer to the old block (the tree's
      // elements are made empty and then filled in place).
      grow(capacity_ == 0 ? 1 : capacity_ * 2);
    }
    T* t = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return *t;
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  void pop_back() {
    --size_;
    data_[size_].~T();
  }
  void clear() {
    while (size_ > 0) pop_back();
  }

 private:
  // Plain loops and operator new rather than <memory>'s algorithms: this
  // header is in every syntax file, and <memory> alone costs more to compile
  // than the container.
  T* inline_data() { return this->get(); }
  bool on_heap() const { return data_ != this->get(); }
  // Frees a heap block (the elements are already gone) and goes back inline.
  void release() {
    if (on_heap()) ::operator delete(data_);
    data_ = inline_data();
    capacity_ = N;
  }
  // Moves the elements into a new block: T's move never throws (the tree's
  // elements hold SmallVectors).
  void grow(std::size_t capacity) {
    static_assert(noexcept(T(std::declval<T&&>())), "elements move without throwing");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks come from plain operator new");
    T* block = static_cast<T*>(::operator new(capacity * sizeof(T)));
    for (std::size_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(block + i)) T(std::move(data_[i]));
      data_[i].~T();
    }
    if (on_heap()) ::operator delete(data_);
    data_ = block;
    capacity_ = capacity;
  }
  // Counts each element as it is made, so a copy that throws leaves only
  // whole elements behind.
  void copy_from(const SmallVector& other) {
    reserve(other.size_);
    for (const T& element : other) {
      ::new (static_cast<void*>(data_ + size_)) T(element);
      ++size_;
    }
  }
  // Takes other's elements (its block, when on the heap) and leaves it empty.
  void take(SmallVector& other) {
    if (other.on_heap()) {
      data_ = other.data_;
      capacity_ = other.capacity_;
      size_ = other.size_;
      other.data_ = other.inline_data();
      other.capacity_ = N;
      other.size_ = 0;
      return;
    }
    for (T& element : other) {
      ::new (static_cast<void*>(data_ + size_)) T(std::move(element));
      ++size_;
    }
    other.clear();
  }

  T* data_ = inline_data();
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

}  // namespace wembic

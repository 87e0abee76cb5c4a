// FlatArray: the growable array for the arrays that take an entry per
// token (a stream's entries, the span table).
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace wembic {

namespace flat_array_detail {
// A new block of new_bytes holding the first used_bytes of old, which is
// freed (old may be null).
void* regrow(void* old, std::size_t used_bytes, std::size_t new_bytes);
void release(void* block);
}  // namespace flat_array_detail

// Like std::vector for trivially copyable elements, but that growing is a
// call out of line. std::vector's append carries its growth path with it,
// so the compiler made each append a function call, which the lexer paid
// for every token; this one's append is a compare and a store.
template <class T>
class FlatArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

 public:
  FlatArray() = default;
  FlatArray(const FlatArray& other) { append(other.begin(), other.end()); }
  FlatArray(FlatArray&& other) noexcept { take(other); }
  FlatArray& operator=(const FlatArray& other) {
    if (this != &other) {
      size_ = 0;
      append(other.begin(), other.end());
    }
    return *this;
  }
  FlatArray& operator=(FlatArray&& other) noexcept {
    if (this != &other) {
      if (data_) flat_array_detail::release(data_);
      take(other);
    }
    return *this;
  }
  // Most arrays a parse or an expansion makes stay empty: they free nothing
  // and make no call.
  ~FlatArray() {
    if (data_) flat_array_detail::release(data_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return data_; }
  T* data() { return data_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }
  T& back() { return data_[size_ - 1]; }

  // A new element at the end, as T{} makes it.
  T& emplace_back() {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_] = kBlank;
    return data_[size_++];
  }
  // t may be an element of this array.
  void push_back(const T& t) {
    const T copy = t;
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = copy;
  }
  // [first, last) may lie in this array.
  void append(const T* first, const T* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (n == 0) return;
    if (size_ + n > capacity_) {
      const bool inside = first >= data_ && first < data_ + size_;
      const std::size_t at = inside ? static_cast<std::size_t>(first - data_) : 0;
      grow(size_ + n);
      if (inside) first = data_ + at;
    }
    std::memcpy(static_cast<void*>(data_ + size_), first, n * sizeof(T));
    size_ += n;
  }
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  std::size_t capacity() const { return capacity_; }
  // Counts elements [size(), n) as appended, n at most capacity(): a
  // producer that appends long runs reserves once and writes them through
  // data() itself, with no capacity check per element.
  void commit(std::size_t n) { size_ = n; }
  // Drops the elements from n on.
  void truncate(std::size_t n) {
    if (n < size_) size_ = n;
  }
  void pop_back() { --size_; }
  // n elements: those past the old size as T{} makes them.
  void resize(std::size_t n) {
    reserve(n);
    if (size_ < n) fill_blank(size_, n);
    size_ = n;
  }

 private:
  // New elements are copies of this one, assigned rather than constructed
  // in place: a trivially copyable element needs no constructor run, and an
  // unoptimised build would make each construction a call.
  static constexpr T kBlank{};

  // Blanks [from, to). A number, an enumeration or a pointer is blank when
  // all its bytes are zero: one memset. Anything else: one assignment, then
  // copies of what is filled so far, doubling, so that even an unoptimised
  // build spends a few calls on it.
  void fill_blank(std::size_t from, std::size_t to) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>) {
      std::memset(static_cast<void*>(data_ + from), 0, (to - from) * sizeof(T));
    } else {
      data_[from] = kBlank;
      for (std::size_t done = 1; done < to - from;) {
        const std::size_t n = done < to - from - done ? done : to - from - done;
        std::memcpy(static_cast<void*>(data_ + from + done), data_ + from, n * sizeof(T));
        done += n;
      }
    }
  }

  // Room for at least n elements, and at least twice what there was.
  void grow(std::size_t n) {
    const std::size_t capacity = n > capacity_ * 2 ? n : capacity_ * 2;
    data_ = static_cast<T*>(flat_array_detail::regrow(data_, size_ * sizeof(T), capacity * sizeof(T)));
    capacity_ = capacity;
  }
  void take(FlatArray& other) {
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace wembic

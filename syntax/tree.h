// The syntax tree of what the macro examines: the signature of one function
// item. Elements refer to the item's token stream by entry index, so each
// element's span follows from its range (see element_span).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "host/token.h"

namespace wembic::syntax {

inline constexpr std::uint32_t kNoToken = UINT32_MAX;

// Entries [begin, end) of one level of the stream: end is the index just
// past the last tree (past a group's End entry). Empty when begin == end.
struct TokenRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool empty() const { return begin == end; }
};

// A vector whose first N elements live inside it. A signature's lists
// (parameters, path segments, generic arguments) are short, and a heap block
// for each was most of what parsing a small item cost.
template <class T, std::size_t N>
class SmallVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVector() = default;
  SmallVector(const SmallVector& other) { copy_from(other); }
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
    if (size_ == capacity_) grow(capacity_ * 2);
    T* t = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return *t;
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  void clear() {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }

 private:
  T* inline_data() { return reinterpret_cast<T*>(inline_); }
  bool on_heap() const { return data_ != reinterpret_cast<const T*>(inline_); }
  // Frees a heap block (the elements are already gone) and goes back inline.
  void release() {
    if (on_heap()) std::allocator<T>().deallocate(data_, capacity_);
    data_ = inline_data();
    capacity_ = N;
  }
  void grow(std::size_t capacity) {
    T* block = std::allocator<T>().allocate(capacity);
    std::uninitialized_move(data_, data_ + size_, block);
    std::destroy(data_, data_ + size_);
    if (on_heap()) std::allocator<T>().deallocate(data_, capacity_);
    data_ = block;
    capacity_ = capacity;
  }
  void copy_from(const SmallVector& other) {
    reserve(other.size_);
    std::uninitialized_copy(other.begin(), other.end(), data_);
    size_ = other.size_;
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
    std::uninitialized_move(other.begin(), other.end(), data_);
    size_ = other.size_;
    other.clear();
  }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  T* data_ = inline_data();
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

struct Type;

struct GenericArgument {
  enum class Kind { Lifetime, Type, Binding, Constraint, Const };
  Kind kind = Kind::Type;
  TokenRange range;
  std::vector<Type> type;  // Kind::Type: exactly one element
};

struct PathSegment {
  enum class Args { None, AngleBracketed, Parenthesized };
  std::uint32_t ident = kNoToken;  // the identifier (or `self`, `super`, `crate`, `Self`)
  Args args = Args::None;
  // AngleBracketed: from `<` (or the `::` of `::<`) through `>`.
  // Parenthesized: the parenthesis group, and `-> Type` when written.
  TokenRange args_range;
  SmallVector<GenericArgument, 1> angle_args;  // AngleBracketed only, in order
  TokenRange range;
};

struct Path {
  bool leading_colon = false;
  SmallVector<PathSegment, 1> segments;
  TokenRange range;  // without the qualified-self part
};

struct Type {
  enum class Kind {
    Slice,
    Array,
    Ptr,
    Reference,
    BareFn,
    Never,
    Tuple,
    Path,
    TraitObject,
    ImplTrait,
    Paren,
    Group,
    Infer,
    Macro,
    Verbatim,
  };
  Kind kind = Kind::Verbatim;
  TokenRange range;
  // Kind::Path: the qualified-self part `<T as Trait>::` (empty when absent)
  // and the path after it.
  TokenRange qself;
  Path path;
  // Paren, Group (an invisible group, as `$t:ty` arrives): the type inside.
  // Slice, Array, Ptr, Reference: the element type. Tuple: the elements.
  std::vector<Type> elems;
  // Group: the index of the invisible group entry.
  std::uint32_t group = kNoToken;
};

struct FnArg {
  enum class Kind { SelfRef, SelfValue, Typed, PatOnly, TypeOnly };
  Kind kind = Kind::Typed;
  TokenRange range;           // the whole argument, outer attributes excluded
  TokenRange pat;             // Typed, PatOnly
  SmallVector<Type, 1> type;  // Typed, TypeOnly: exactly one element
};

struct FnItem {
  TokenRange attrs;  // outer attributes
  TokenRange vis;    // visibility, empty when absent
  std::uint32_t const_kw = kNoToken;
  std::uint32_t async_kw = kNoToken;
  std::uint32_t unsafe_kw = kNoToken;
  std::uint32_t safe_kw = kNoToken;
  std::uint32_t extern_kw = kNoToken;
  std::uint32_t abi_name = kNoToken;  // the string literal after `extern`
  std::uint32_t fn_kw = kNoToken;
  std::uint32_t name = kNoToken;
  TokenRange generics;  // `<...>`, empty when absent
  std::uint32_t generic_param_count = 0;
  std::uint32_t params_group = kNoToken;  // the parenthesis group
  std::vector<FnArg> params;              // reserved for the group's commas, so one block
  std::uint32_t variadic = kNoToken;      // first dot of `...`; this grammar never records one
  bool has_output = false;
  std::uint32_t arrow = kNoToken;  // the `-` of `->`
  SmallVector<Type, 1> output;     // exactly one element when has_output
  bool has_where = false;
  std::uint32_t where_kw = kNoToken;
  TokenRange where_clause;
  std::uint32_t body = kNoToken;  // the brace group
};

}  // namespace wembic::syntax

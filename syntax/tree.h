// The syntax tree of what the macro examines: the signature of one function
// item. Elements refer to the item's token stream by entry index, so each
// element's span follows from its range (see element_span).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/small_vector.h"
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

struct Type;

struct GenericArgument {
  enum class Kind { Lifetime, Type, Binding, Constraint, Const };
  GenericArgument() {}  // see Type()
  Kind kind = Kind::Type;
  TokenRange range;
  SmallVector<Type, 0> type;  // Kind::Type: exactly one element
};

struct PathSegment {
  enum class Args { None, AngleBracketed, Parenthesized };
  PathSegment() {}                 // see Type()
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
  SmallVector<Type, 0> elems;
  // Group: the index of the invisible group entry.
  std::uint32_t group = kNoToken;

  // Made by a constructor of its own, which sets the members below and
  // nothing else: a class without one is zeroed whole before it is made
  // (value initialisation), its lists' inline room included.
  Type() {}  // NOLINT(modernize-use-equals-default): a defaulted one would not do
  Type(Type&&) = default;
  Type& operator=(Type&&) = default;
  Type(const Type&) = default;
  Type& operator=(const Type&) = default;
  // Frees the types nested inside level by level, without recursing: a type
  // may nest as deep as the parser's depth guard lets it, and a destructor
  // frame per level would cost more stack than parsing the level did.
  ~Type();
};

struct FnArg {
  enum class Kind { SelfRef, SelfValue, Typed, PatOnly, TypeOnly };
  FnArg() {}  // see Type()
  Kind kind = Kind::Typed;
  TokenRange range;           // the whole argument, outer attributes excluded
  TokenRange pat;             // Typed, PatOnly
  SmallVector<Type, 1> type;  // Typed, TypeOnly: exactly one element
};

struct FnItem {
  FnItem() {}        // see Type()
  TokenRange attrs;  // outer attributes
  TokenRange vis;    // visibility, empty when absent
  std::uint32_t const_kw = kNoToken;
  std::uint32_t async_kw = kNoToken;
  std::uint32_t unsafe_kw = kNoToken;
  std::uint32_t extern_kw = kNoToken;
  std::uint32_t abi_name = kNoToken;  // the string literal after `extern`
  std::uint32_t fn_kw = kNoToken;
  std::uint32_t name = kNoToken;
  TokenRange generics;  // `<...>`, empty when absent
  std::uint32_t generic_param_count = 0;
  std::uint32_t params_group = kNoToken;  // the parenthesis group
  SmallVector<FnArg, 1> params;           // a handler's one in place; more reserved for the group's commas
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

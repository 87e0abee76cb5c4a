// Sets of token kinds, and the grammar's "what may start X" sets, each
// written once. An invisible group is a member wherever the compiler takes a
// fragment in that place: the set says so, not the rule that asks.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "host/token_kind.h"

namespace wembic::syntax::detail {

class TokenSet {
 public:
  constexpr TokenSet() = default;
  constexpr TokenSet(std::initializer_list<Tok> kinds) {
    for (Tok k : kinds) add(k);
  }
  // The word chosen by a comparison rather than by indexing: an index
  // makes the compiler copy a constant set to the stack before each test.
  constexpr bool contains(Tok k) const {
    const unsigned i = static_cast<unsigned>(k);
    return ((i < 64 ? bits_[0] : bits_[1]) >> (i & 63)) & 1u;
  }
  constexpr TokenSet operator|(TokenSet o) const {
    TokenSet s;
    s.bits_[0] = bits_[0] | o.bits_[0];
    s.bits_[1] = bits_[1] | o.bits_[1];
    return s;
  }

 private:
  constexpr void add(Tok k) {
    const unsigned i = static_cast<unsigned>(k);
    bits_[i >> 6] |= std::uint64_t{1} << (i & 63);
  }
  std::uint64_t bits_[2] = {0, 0};
};
static_assert(kTokCount <= 128);

// Names: identifiers and the words that are keywords only in places (their
// classes in host/token_kind.def).
constexpr TokenSet names() {
  TokenSet s;
  for (int i = 0; i < kTokCount; ++i)
    if (is_name(static_cast<Tok>(i))) s = s | TokenSet{static_cast<Tok>(i)};
  return s;
}
inline constexpr TokenSet kName = names();
// The keywords that may be a path segment.
inline constexpr TokenSet kPathKeyword = {Tok::SelfValue, Tok::SelfType, Tok::Super, Tok::Crate};
inline constexpr TokenSet kPathSegment = kName | kPathKeyword;
// Where a macro invocation's path may start, `::` apart.
inline constexpr TokenSet kMacroPathFirst = kPathSegment | TokenSet{Tok::InvisiblePath};
inline constexpr TokenSet kAnyInvisible = {Tok::InvisibleEmpty, Tok::InvisibleLifetime, Tok::InvisibleLiteral,
                                           Tok::InvisiblePath, Tok::Invisible};
// An invisible group that may hold a type, an expression, a pattern, a path,
// a block, a statement or an item: one whose shape says nothing against it.
inline constexpr TokenSet kFragment = {Tok::InvisiblePath, Tok::Invisible};

inline constexpr TokenSet kLifetime = {Tok::Lifetime, Tok::InvisibleLifetime};
inline constexpr TokenSet kLiteral = {Tok::Literal, Tok::True, Tok::False, Tok::InvisibleLiteral};
// After `extern`, what a lookahead takes for an ABI string.
inline constexpr TokenSet kAbiFirst = {Tok::Literal, Tok::InvisibleLiteral};

inline constexpr TokenSet kTypeFirst =
    kPathSegment | kFragment |
    TokenSet{Tok::OpenParen, Tok::OpenBracket, Tok::Bang,   Tok::Star, Tok::Amp,  Tok::Lt,        Tok::Colon,
             Tok::Fn,        Tok::Unsafe,      Tok::Extern, Tok::For,  Tok::Impl, Tok::Underscore};

// The start of a trait bound or a lifetime bound.
inline constexpr TokenSet kBoundFirst =
    kPathSegment | kFragment | kLifetime | TokenSet{Tok::Question, Tok::Tilde, Tok::Bang, Tok::OpenParen,
                                                    Tok::Colon,    Tok::For,   Tok::Use,  Tok::Const};

// After `dyn`, what makes it a trait object rather than a path named `dyn`.
inline constexpr TokenSet kDynBoundFirst =
    kPathSegment | kLifetime | kAnyInvisible |
    TokenSet{Tok::Question, Tok::OpenParen, Tok::For, Tok::Const, Tok::Tilde};

// The end of a range pattern, `a..=END` or `..END`.
inline constexpr TokenSet kRangeEndFirst =
    kPathSegment | kFragment | kLiteral | TokenSet{Tok::Minus, Tok::Colon, Tok::Lt, Tok::Const};

// What an item in a block may start with: a visibility, a fragment, a
// keyword of the item rule or a function's qualifier (a macro invocation
// there is the statement's expression, and `safe` a name). Any other token
// starts an expression statement, which most statements are.
inline constexpr TokenSet kBlockItemFirst =
    kAnyInvisible | TokenSet{Tok::Pub,        Tok::Use,    Tok::Extern, Tok::Unsafe, Tok::Mod,  Tok::Struct,
                             Tok::Union,      Tok::Enum,   Tok::Auto,   Tok::Trait,  Tok::Impl, Tok::Type,
                             Tok::Const,      Tok::Static, Tok::Async,  Tok::Gen,    Tok::Fn,   Tok::Default,
                             Tok::MacroRules, Tok::Macro,  Tok::Final};

// After `const`, what makes it a closure's (`const ||` aside).
inline constexpr TokenSet kConstClosureNext = {Tok::Move, Tok::Use, Tok::Static};

inline constexpr TokenSet kExprFirst =
    kPathSegment | kAnyInvisible | kLiteral |
    TokenSet{Tok::OpenParen, Tok::OpenBracket, Tok::OpenBrace, Tok::Bang,   Tok::Minus,  Tok::Star,
             Tok::Amp,       Tok::Pipe,        Tok::Lt,        Tok::Colon,  Tok::Dot,    Tok::Pound,
             Tok::Lifetime,  Tok::If,          Tok::Match,     Tok::Loop,   Tok::While,  Tok::For,
             Tok::Unsafe,    Tok::Const,       Tok::Move,      Tok::Return, Tok::Break,  Tok::Continue,
             Tok::Let,       Tok::Underscore,  Tok::Static,    Tok::Yield,  Tok::Become, Tok::Box,
             Tok::Use};

}  // namespace wembic::syntax::detail

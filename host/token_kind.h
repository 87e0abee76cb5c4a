// What each token is to the Rust grammar, decided once when the entry is
// appended to its stream (so the lexer's tokens and the compiler's alike):
// which keyword, which punctuation character, a literal, the tick of a
// lifetime, which delimiter opens a group, and for an invisible group the
// shape of what it holds. The grammar then tests one byte where it would
// compare texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/text_view.h"

namespace wembic {

enum class Tok : std::uint8_t {
  // Identifiers that are names wherever a name may stand (raw identifiers
  // included); contextual keywords are names too and get their own kind
  // only so the grammar can test for them in one step.
  Ident,
  Async,
  Auto,
  Await,
  Default,
  Dyn,
  Gen,
  MacroRules,
  Raw,
  Safe,
  Try,
  Union,
  // The reserved words: no name may be spelled so. `_` is here too.
  As,
  Box,
  Break,
  Const,
  Continue,
  Crate,
  Do,
  Else,
  Enum,
  Extern,
  False,
  Fn,
  For,
  If,
  Impl,
  In,
  Let,
  Loop,
  Match,
  Mod,
  Move,
  Mut,
  Pub,
  Ref,
  Return,
  SelfValue,  // `self`
  SelfType,   // `Self`
  Static,
  Struct,
  Super,
  Trait,
  True,
  Type,
  Unsafe,
  Use,
  Where,
  While,
  Underscore,
  Abstract,
  Become,
  Final,
  Macro,
  Override,
  Priv,
  Typeof,
  Unsized,
  Virtual,
  Yield,
  // The name after a lifetime's tick (`a` of `'a`), whatever its spelling.
  LifetimeName,
  Literal,
  // Punctuation, one kind per character. A `'` joint with a name that may
  // name a lifetime is Lifetime, any other `'` is Quote.
  Bang,
  Pound,
  Dollar,
  Percent,
  Amp,
  Quote,
  Lifetime,
  Star,
  Plus,
  Comma,
  Minus,
  Dot,
  Slash,
  Colon,
  Semi,
  Lt,
  Eq,
  Gt,
  Question,
  At,
  Caret,
  Pipe,
  Tilde,
  OtherPunct,
  // Group openings, and the End entry of any group.
  OpenParen,
  OpenBrace,
  OpenBracket,
  // Invisible groups (a macro's fragments), by what they hold: nothing (an
  // empty `vis`), one lifetime, one literal perhaps negated (or `true`,
  // `false`), a path of names and `::` only, or anything else.
  InvisibleEmpty,
  InvisibleLifetime,
  InvisibleLiteral,
  InvisiblePath,
  Invisible,
  Close,
};

inline constexpr int kTokCount = static_cast<int>(Tok::Close) + 1;

// The kind of an identifier's text: a keyword's kind, or Ident.
Tok word_kind(TextView text);
// The same for the n bytes at p (n > 0), inside a text that ends at text_end (a
// lexer's): it reads up to 16 bytes from p, and so makes no branch on the
// letters, which costs a lexer less than the mispredicted tests of
// word_kind.
Tok word_kind_in_text(const char* p, std::size_t n, const char* text_end);

// The punctuation characters of Rust tokens (each with its kind in
// punct_kinds below).
inline constexpr char kPunctChars[] = "!#$%&'*+,-./:;<=>?@^|~";

namespace token_kind_detail {
// A plain array in a struct rather than a std::array: <array> costs more to
// compile than this header.
struct PunctKinds {
  Tok of[256];
  constexpr Tok operator[](std::size_t c) const { return of[c]; }
};
constexpr PunctKinds punct_kinds() {
  PunctKinds k{};
  for (Tok& t : k.of) t = Tok::OtherPunct;
  const Tok kinds[] = {Tok::Bang,  Tok::Pound, Tok::Dollar, Tok::Percent, Tok::Amp, Tok::Quote,
                       Tok::Star,  Tok::Plus,  Tok::Comma,  Tok::Minus,   Tok::Dot, Tok::Slash,
                       Tok::Colon, Tok::Semi,  Tok::Lt,     Tok::Eq,      Tok::Gt,  Tok::Question,
                       Tok::At,    Tok::Caret, Tok::Pipe,   Tok::Tilde};
  static_assert(sizeof kinds / sizeof kinds[0] == sizeof kPunctChars - 1);
  for (std::size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
    k.of[static_cast<unsigned char>(kPunctChars[i])] = kinds[i];
  return k;
}
inline constexpr PunctKinds kPunctKinds = punct_kinds();
}  // namespace token_kind_detail

// The kind of a punctuation character.
constexpr Tok punct_kind(char c) {
  return token_kind_detail::kPunctKinds[static_cast<unsigned char>(c)];
}

inline bool is_reserved(Tok k) {
  return k >= Tok::As && k <= Tok::Yield;
}
inline bool is_invisible(Tok k) {
  return k >= Tok::InvisibleEmpty && k <= Tok::Invisible;
}

}  // namespace wembic

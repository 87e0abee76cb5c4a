// What each token is, decided once when the entry is appended to its stream
// (so the lexer's tokens and the compiler's alike): the record kind the
// compiler's token tree makes and, for the grammar, which keyword, which
// punctuation character, a literal, the tick of a lifetime, which delimiter
// opens a group, and for an invisible group the shape of what it holds. The
// grammar then tests one byte where it would compare texts. Every kind is
// listed once, in host/token_kind.def; this header makes the enums and the
// predicates from that list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/text_view.h"

namespace wembic {

// The compiler's token trees, as the stream stores them: a group is a Group
// entry, its contents and an End entry.
enum class TokenKind : std::uint8_t {
#define WEMBIC_RECORD(Kind, CODE, code) Kind,
#include "host/token_kind.def"
};

enum class Delimiter : std::uint8_t {
#define WEMBIC_DELIMITER(Name, CODE, code, open, close) Name,
#include "host/token_kind.def"
};

namespace token_kind_detail {
struct DelimiterChars {
  char open, close;
};
// Made from the list that makes Delimiter, entry for enumerator.
inline constexpr DelimiterChars kDelimiterChars[] = {
#define WEMBIC_DELIMITER(Name, CODE, code, open, close) {open, close},
#include "host/token_kind.def"
};
}  // namespace token_kind_detail

// The one mapping between delimiters and their characters. An invisible
// group (None) has no character: '\0'.
constexpr char open_char(Delimiter d) {
  return token_kind_detail::kDelimiterChars[static_cast<int>(d)].open;
}
constexpr char close_char(Delimiter d) {
  return token_kind_detail::kDelimiterChars[static_cast<int>(d)].close;
}
// The delimiter c opens or closes; None for any other character.
constexpr Delimiter delimiter_for_char(char c) {
#define WEMBIC_DELIMITER(Name, CODE, code, open, close) \
  if (open != '\0' && (c == open || c == close)) return Delimiter::Name;
#include "host/token_kind.def"
  return Delimiter::None;
}

enum class Tok : std::uint8_t {
#define WEMBIC_TOKEN(Kind, Class, Record) Kind,
#include "host/token_kind.def"
};

// What kind of token a Tok is (see host/token_kind.def for the word
// classes).
enum class TokClass : std::uint8_t {
  Identifier,
  Weak,
  Edition2018,
  Edition2024,
  Strict,
  Reserved,
  LifetimeName,
  Literal,
  Punct,
  Open,
  Invisible,
  Close,
};

namespace token_kind_detail {
// Made from the list that makes Tok, entry for enumerator.
inline constexpr TokClass kClasses[] = {
#define WEMBIC_TOKEN(Kind, Class, Record) TokClass::Class,
#include "host/token_kind.def"
};
}  // namespace token_kind_detail

inline constexpr int kTokCount = sizeof token_kind_detail::kClasses / sizeof token_kind_detail::kClasses[0];
static_assert(kTokCount <= 128, "a set of kinds is two words of bits");
static_assert(static_cast<int>(Tok::Ident) == 0, "the keyword lookup gives 0 for no word");

constexpr TokClass class_of(Tok k) {
  return token_kind_detail::kClasses[static_cast<std::uint8_t>(k)];
}

namespace token_kind_detail {
// The kinds of some classes, for predicates the parser asks of nearly every
// identifier. Where the kinds are consecutive in the enum (the list groups
// them by class) the test is of a range, else of their bits; decided at
// compile time, so that a predicate is right in any order of the list and
// costs no load from a table.
struct KindSet {
  std::uint64_t bits[2] = {0, 0};
  unsigned first = 0, last = 0;
  bool consecutive = false;
};
template <std::size_t N>
constexpr KindSet kinds_of(const TokClass (&classes)[N]) {
  KindSet s;
  unsigned count = 0;
  for (unsigned i = 0; i < kTokCount; ++i) {
    bool member = false;
    for (TokClass c : classes) member = member || kClasses[i] == c;
    if (!member) continue;
    s.bits[i >> 6] |= std::uint64_t{1} << (i & 63);
    if (count++ == 0) s.first = i;
    s.last = i;
  }
  s.consecutive = count > 0 && s.last - s.first + 1 == count;
  return s;
}
template <const KindSet& kinds>
constexpr bool in(Tok k) {
  const unsigned i = static_cast<unsigned>(k);
  if constexpr (kinds.consecutive) {
    return i - kinds.first <= kinds.last - kinds.first;
  } else {
    return ((i < 64 ? kinds.bits[0] : kinds.bits[1]) >> (i & 63)) & 1u;
  }
}
inline constexpr TokClass kReservedClasses[] = {TokClass::Strict, TokClass::Reserved};
inline constexpr KindSet kReserved = kinds_of(kReservedClasses);
inline constexpr TokClass kNameClasses[] = {TokClass::Identifier, TokClass::Weak, TokClass::Edition2018,
                                            TokClass::Edition2024};
inline constexpr KindSet kName = kinds_of(kNameClasses);
inline constexpr TokClass kInvisibleClasses[] = {TokClass::Invisible};
inline constexpr KindSet kInvisible = kinds_of(kInvisibleClasses);
}  // namespace token_kind_detail

// A word no name may be spelled as (`_` too).
constexpr bool is_reserved(Tok k) {
  return token_kind_detail::in<token_kind_detail::kReserved>(k);
}
// An identifier that is a name wherever a name may stand: a plain or raw
// identifier, or a word that is a keyword only where the grammar looks for
// it.
constexpr bool is_name(Tok k) {
  return token_kind_detail::in<token_kind_detail::kName>(k);
}
constexpr bool is_invisible(Tok k) {
  return token_kind_detail::in<token_kind_detail::kInvisible>(k);
}

// The kind of an identifier's text: a keyword's kind, or Ident.
Tok word_kind(TextView text);
// The same for the n bytes at p (n > 0), inside a text that ends at text_end (a
// lexer's): it reads up to 16 bytes from p, and so makes no branch on the
// letters, which costs a lexer less than the mispredicted tests of
// word_kind.
Tok word_kind_in_text(const char* p, std::size_t n, const char* text_end);

// The punctuation characters of Rust tokens (each with its kind in
// punct_kinds below).
inline constexpr char kPunctChars[] =
#define WEMBIC_PUNCT(Kind, spelling) spelling
#include "host/token_kind.def"
    ;

namespace token_kind_detail {
// Plain arrays in structs rather than std::arrays: <array> costs more to
// compile than this header.
struct PunctKinds {
  Tok of[256];
  constexpr Tok operator[](std::size_t c) const { return of[c]; }
};
constexpr PunctKinds punct_kinds() {
  PunctKinds k{};
  for (Tok& t : k.of) t = Tok::OtherPunct;
#define WEMBIC_PUNCT(Kind, spelling)                                          \
  static_assert(sizeof spelling == 2, "a punctuation kind is one character"); \
  k.of[static_cast<unsigned char>(spelling[0])] = Tok::Kind;
#include "host/token_kind.def"
  return k;
}
inline constexpr PunctKinds kPunctKinds = punct_kinds();

// The kind of a group's entry when it is opened, by delimiter: an invisible
// group's shape is known only when it closes.
struct GroupKinds {
  Tok of[sizeof kDelimiterChars / sizeof kDelimiterChars[0]];
};
constexpr GroupKinds group_kinds() {
  GroupKinds g{};
  for (Tok& t : g.of) t = Tok::Invisible;
#define WEMBIC_OPEN(Kind, Delim) g.of[static_cast<int>(Delimiter::Delim)] = Tok::Kind;
#include "host/token_kind.def"
  return g;
}
inline constexpr GroupKinds kGroupKinds = group_kinds();
}  // namespace token_kind_detail

// The kind of a punctuation character.
constexpr Tok punct_kind(char c) {
  return token_kind_detail::kPunctKinds[static_cast<unsigned char>(c)];
}

// The kind of a group's entry as it is opened.
constexpr Tok open_kind(Delimiter d) {
  return token_kind_detail::kGroupKinds.of[static_cast<int>(d)];
}

}  // namespace wembic

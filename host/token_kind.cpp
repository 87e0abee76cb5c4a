#include "host/token_kind.h"

#include <bit>
#include <cstring>

namespace wembic {
namespace {

struct Word {
  TextView text;
  Tok kind;
};

// Every word of host/token_kind.def with its kind, in the list's order
// (the lookup below does not depend on it).
constexpr Word kWords[] = {
#define WEMBIC_WORD(Kind, spelling, Class) {spelling, Tok::Kind},
#include "host/token_kind.def"
};

// Every identifier is looked up once, as it is appended to a stream, so the
// lookup is a perfect hash of its length and three letters (the first and
// the last two): one slot, whose word is compared only when the lengths
// agree. The factors are ones under which no two words share a slot; the
// table's constructor checks that as it is built, at compile time.
constexpr std::size_t kSlots = 256;

constexpr std::size_t longest_word() {
  std::size_t n = 0;
  for (const Word& w : kWords) n = w.text.size() > n ? w.text.size() : n;
  return n;
}
constexpr std::size_t kLongestWord = longest_word();
// word_kind_in_text compares a word as two loads of eight bytes.
static_assert(kLongestWord <= 16, "a word longer than word_kind_in_text compares");

// On the bytes rather than the view, so that even an unoptimised build
// makes no call per letter; with no branch (for a one-letter word the first
// letter is read again and counts as zero), as word_kind_in_text wants.
constexpr std::size_t slot_of(const char* p, std::size_t n) {
  const std::size_t first = static_cast<unsigned char>(p[0]), last = static_cast<unsigned char>(p[n - 1]);
  const std::size_t before_last = (n > 1) * std::size_t{static_cast<unsigned char>(p[n > 1 ? n - 2 : 0])};
  return (n * 3 + first * 5 + last * 2 + before_last * 14) % kSlots;
}

// Most identifiers are no word at all, and the first letter tells most of
// them apart: for each length, the first letters (their low five bits, so
// `S` and `s` share one) that a word of that length starts with.
constexpr std::uint32_t letter_bit(char c) {
  return std::uint32_t{1} << (static_cast<unsigned char>(c) & 31);
}

struct Table {
  Word slots[kSlots] = {};
  std::uint32_t first_letters[kLongestWord + 1] = {};
  constexpr Table() {
    for (const Word& w : kWords) {
      if (w.text.empty()) throw "a word with no spelling";
      Word& slot = slots[slot_of(w.text.data(), w.text.size())];
      if (!slot.text.empty()) throw "two words share a slot: choose other factors in slot_of";
      slot = w;
      first_letters[w.text.size()] |= letter_bit(w.text[0]);
    }
  }
};

constexpr Table kTable;

// For word_kind_in_text: each word's bytes as two words of eight, padded
// with zeros, in the order a load from memory gives them.
struct PaddedWord {
  std::uint64_t lo = 0, hi = 0;
  std::size_t size = 0;  // 0: an empty slot, which no identifier matches
  Tok kind = Tok::Ident;
};

constexpr std::uint64_t bytes_as_loaded(const char* p, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n && i < 8; ++i) {
    const std::uint64_t byte = static_cast<unsigned char>(p[i]);
    w |= std::endian::native == std::endian::little ? byte << (8 * i) : byte << (8 * (7 - i));
  }
  return w;
}

// word_kind_in_text's slot: a multiplicative hash of a word's first eight
// bytes as loaded (and cut to its length), one multiplication and one shift
// from the load. Identifiers hold no NUL, so those bytes tell the words of
// up to eight letters apart; the longer ones compare their length too. The
// factor is one under which no two words share a slot (the table checks).
constexpr std::size_t padded_slot(std::uint64_t lo) {
  static_assert(kSlots == 256, "the slot is the product's top byte");
  return static_cast<std::size_t>((lo * 0xb8e7df9b992149e9u) >> 56);
}

struct PaddedTable {
  PaddedWord slots[kSlots] = {};
  // The first k bytes of sixteen, for k = 0..16.
  std::uint64_t mask[17][2] = {};
  constexpr PaddedTable() {
    for (const Word& w : kWords) {
      const std::uint64_t lo = bytes_as_loaded(w.text.data(), w.text.size());
      PaddedWord& slot = slots[padded_slot(lo)];
      if (slot.size != 0) throw "two words share a padded slot: choose another factor in padded_slot";
      slot.lo = lo;
      slot.hi = w.text.size() > 8 ? bytes_as_loaded(w.text.data() + 8, w.text.size() - 8) : 0;
      slot.size = w.text.size();
      slot.kind = w.kind;
    }
    const char ones[16] = {'\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff',
                           '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff'};
    for (std::size_t k = 0; k <= 16; ++k) {
      mask[k][0] = bytes_as_loaded(ones, k);
      mask[k][1] = k > 8 ? bytes_as_loaded(ones, k - 8) : 0;
    }
  }
};

constexpr PaddedTable kPadded;

}  // namespace

Tok word_kind_in_text(const char* p, std::size_t n, const char* text_end) {
  if (text_end - p < 16) return word_kind(TextView(p, n));
  // No branch on the letters: whether an identifier is a word is as good
  // as random, and each mispredicted test cost more than the whole compare.
  std::uint64_t lo, hi;
  std::memcpy(&lo, p, 8);
  std::memcpy(&hi, p + 8, 8);
  const std::uint64_t* mask = kPadded.mask[n < 16 ? n : 16];
  lo &= mask[0];
  hi &= mask[1];
  const PaddedWord& w = kPadded.slots[padded_slot(lo)];
  const std::uint64_t differ = (lo ^ w.lo) | (hi ^ w.hi) | (w.size ^ n);
  // Ident is 0 (token_kind.h checks): the kind is kept only when nothing
  // differs.
  const auto keep = static_cast<std::uint8_t>(0 - static_cast<std::uint8_t>(differ == 0));
  return static_cast<Tok>(static_cast<std::uint8_t>(w.kind) & keep);
}

Tok word_kind(TextView text) {
  const std::size_t n = text.size();
  const char* p = text.data();
  if (n == 0 || n > kLongestWord || (kTable.first_letters[n] & letter_bit(p[0])) == 0) return Tok::Ident;
  const Word& w = kTable.slots[slot_of(p, n)];
  if (w.text.size() != n) return Tok::Ident;
  // A byte loop on the two pointers: the words are short, and a memcmp
  // call cost more than the compare when only the length and slot agree.
  const char* word = w.text.data();
  for (std::size_t i = 0; i < n; ++i)
    if (word[i] != p[i]) return Tok::Ident;
  return w.kind;
}

}  // namespace wembic

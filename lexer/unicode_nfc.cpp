// Canonical composition (NFC) of identifiers: the compiler normalizes every
// identifier to NFC, so `e` followed by U+0301 reaches a proc macro as `é`.
// The tables (combining classes, canonical decompositions, primary
// compositions) are generated from the Unicode Character Database into
// lexer/unicode_nfc_tables.h, which names its Unicode version; Hangul
// syllables are composed arithmetically. A compiler built on a newer version
// also composes and orders the marks added since (rustc 1.95 does, for
// Unicode 16), which these tables do not know yet.
#include "lexer/unicode_nfc.h"

#include <cstdint>

#include "lexer/table_search.h"
#include "lexer/unicode_nfc_tables.h"

namespace wembic {
namespace {

using unicode_tables::kCombiningClass;
using unicode_tables::kComposition;
using unicode_tables::kDecomposition;

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;
constexpr std::uint64_t kMask21 = (1u << 21) - 1;

unsigned combining_class(char32_t c) {
  if (c < 0x300) return 0;
  const std::uint32_t key = (static_cast<std::uint32_t>(c) << 8) | 0xFF;
  const auto* it = first_above(kCombiningClass, key);
  return it == kCombiningClass ? 0 : it[-1] & 0xFF;
}

// Appends the full canonical decomposition of c.
void decompose(char32_t c, std::vector<char32_t>& out) {
  if (c >= kSBase && c < kSBase + kSCount) {
    const char32_t s = c - kSBase;
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount) out.push_back(kTBase + s % kTCount);
    return;
  }
  if (c >= 0xC0) {
    const std::uint64_t key = static_cast<std::uint64_t>(c) << 42;
    const auto* it = first_not_below(kDecomposition, key);
    if (it != end_of(kDecomposition) && (*it >> 42) == c) {
      decompose(static_cast<char32_t>((*it >> 21) & kMask21), out);
      if (const char32_t second = static_cast<char32_t>(*it & kMask21)) decompose(second, out);
      return;
    }
  }
  out.push_back(c);
}

char32_t compose(char32_t a, char32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  }
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
      b < kTBase + kTCount) {
    return a + (b - kTBase);
  }
  const std::uint64_t key = (static_cast<std::uint64_t>(a) << 42) | (static_cast<std::uint64_t>(b) << 21);
  const auto* it = first_not_below(kComposition, key);
  if (it != end_of(kComposition) && (*it & ~kMask21) == key) return static_cast<char32_t>(*it & kMask21);
  return 0;
}

}  // namespace

void to_nfc(std::vector<char32_t>& chars, std::vector<char32_t>& scratch) {
  scratch.clear();
  for (char32_t c : chars) decompose(c, scratch);
  // Canonical order: a stable sort of each run of non-starters by class.
  for (std::size_t i = 1; i < scratch.size(); ++i) {
    const unsigned cc = combining_class(scratch[i]);
    if (cc == 0) continue;
    std::size_t j = i;
    while (j > 0 && combining_class(scratch[j - 1]) > cc) {
      std::swap(scratch[j], scratch[j - 1]);
      --j;
    }
  }
  chars.clear();
  if (scratch.empty()) return;
  std::size_t starter = 0;
  unsigned last_class = combining_class(scratch[0]) ? 256 : 0;
  chars.push_back(scratch[0]);
  for (std::size_t i = 1; i < scratch.size(); ++i) {
    const char32_t c = scratch[i];
    const unsigned cc = combining_class(c);
    const char32_t composite = compose(chars[starter], c);
    if (composite && (last_class < cc || last_class == 0)) {
      chars[starter] = composite;
      continue;
    }
    if (cc == 0) starter = chars.size();
    last_class = cc;
    chars.push_back(c);
  }
}

}  // namespace wembic

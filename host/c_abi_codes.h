// The one place where the core's enums meet the C ABI's byte codes, and the
// record layouts the shim relies on, checked at compile time. Reordering the
// lines of host/token_kind.def or an enum in host/span.h changes nothing on
// the wire; changing a record fails here (and in host/shim/bridge.rs, which
// checks the same).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/c_abi.h"
#include "host/failure.h"
#include "host/span.h"
#include "host/token.h"

namespace wembic::abi {

// Offsets below are written in terms of the pointer size, so one set of checks covers both 32-bit
// and 64-bit targets.
constexpr std::size_t kPointer = sizeof(void*);

static_assert(offsetof(WembicToken, text) == 0);
static_assert(offsetof(WembicToken, text_len) == kPointer);
static_assert(offsetof(WembicToken, span) == kPointer + 4);
static_assert(offsetof(WembicToken, source) == kPointer + 8);
static_assert(offsetof(WembicToken, offset) == kPointer + 12);
static_assert(offsetof(WembicToken, kind) == kPointer + 16);
static_assert(offsetof(WembicToken, aux) == kPointer + 17);
static_assert(offsetof(WembicToken, reserved) == kPointer + 18);
// The six reserved bytes run from kPointer + 18 to kPointer + 24, a multiple of 4 and of 8, so the
// record has no hidden padding: 32 bytes with 8-byte pointers, 28 with 4-byte ones.
static_assert(sizeof(WembicToken) == kPointer + 24);
// With 8-byte pointers the fields end at 28 and are padded to 32; with 4-byte ones, five 4-byte
// fields make 20.
static_assert(sizeof(WembicInput) == (kPointer == 8 ? 32 : 20));
// With 8-byte pointers each of the two lengths is followed by 4 bytes of padding, giving 48.
static_assert(sizeof(WembicOutput) == (kPointer == 8 ? 48 : 24));

inline std::uint8_t kind_code(TokenKind kind) {
  switch (kind) {
#define WEMBIC_RECORD(Kind, CODE, code) \
  case TokenKind::Kind:                 \
    return WEMBIC_##CODE;
#include "host/token_kind.def"
  }
  throw Failure("bad token kind");
}

inline std::uint8_t delimiter_code(Delimiter d) {
  switch (d) {
#define WEMBIC_DELIMITER(Name, CODE, code, open, close) \
  case Delimiter::Name:                                 \
    return WEMBIC_##CODE;
#include "host/token_kind.def"
  }
  throw Failure("bad delimiter");
}

inline Delimiter delimiter_of(std::uint8_t code) {
  switch (code) {
#define WEMBIC_DELIMITER(Name, CODE, code, open, close) \
  case WEMBIC_##CODE:                                   \
    return Delimiter::Name;
#include "host/token_kind.def"
  }
  throw Failure("bad group delimiter in input");
}

inline std::uint8_t spacing_code(Spacing s) {
  return s == Spacing::Joint ? WEMBIC_JOINT : WEMBIC_ALONE;
}

// Stricter than spacing_code, which maps everything but Joint to alone: here a byte of 2 throws.
inline Spacing spacing_of(std::uint8_t code) {
  switch (code) {
    case WEMBIC_ALONE:
      return Spacing::Alone;
    case WEMBIC_JOINT:
      return Spacing::Joint;
  }
  throw Failure("bad punctuation spacing in input");
}

// read_input calls this once per span handle, and only when the input has a location array.
inline Location location_of(std::uint8_t code) {
  switch (code) {
    case WEMBIC_LOCATION_UNKNOWN:
      return Location::Unknown;
    case WEMBIC_LOCATED:
      return Location::Located;
    case WEMBIC_UNLOCATED:
      return Location::Unlocated;
  }
  throw Failure("bad span location");
}

}  // namespace wembic::abi

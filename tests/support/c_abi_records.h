// Lexed streams as the records the shim hands the C entry, for tests and
// fuzzers that drive the C entry the way the shim does.
#pragma once

#include <cstdint>
#include <vector>

#include "host/c_abi.h"
#include "host/c_abi_codes.h"
#include "host/token.h"

namespace wembic::robustness {

// Appends stream's records; its tokens get fresh span handles from
// next_span (an end record repeats its group's), written back into stream
// so that its spans name the records'. Every source is "new", as the shim
// sends them.
inline void add_records(TokenStream& stream, std::vector<WembicToken>& records, std::uint32_t& next_span) {
  for (std::size_t i = 0; i < stream.size(); ++i) {
    Token& t = stream[i];
    if (t.is_end()) {
      t.span = stream[i - t.offset].span;
    } else {
      t.span = next_span++;
    }
    WembicToken r{};
    r.text = t.text.data();
    r.text_len = static_cast<std::uint32_t>(t.text.size());
    r.span = t.span;
    r.source = UINT32_MAX;
    r.offset = t.offset;
    r.kind = abi::kind_code(t.kind);
    if (t.is_punct()) r.aux = abi::spacing_code(t.spacing);
    if (t.is_group() || t.is_end()) r.aux = abi::delimiter_code(t.delimiter);
    records.push_back(r);
  }
}

}  // namespace wembic::robustness

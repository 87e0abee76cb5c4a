// The expansion through the C entry, driven the way the shim drives it. The
// input has the expansion target's form (attribute, a line `---`, item). Its
// lexed tokens become records with one span handle each (an end record
// repeats its group's), every location starts unknown, and the
// WEMBIC_NEED_SPANS loop answers from a pattern derived from the input, so
// the element-span rule meets unlocated spans. The answer must be one the
// shim can rebuild without panicking, and equal to what the C++ entry gives
// when told the same locations up front.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/c_abi.h"
#include "host/c_abi_codes.h"
#include "lexer/lexer.h"
#include "src/lib.h"
#include "syntax/parse.h"
#include "tests/support/c_abi_records.h"
#include "tests/support/expansion_checks.h"

namespace {

using namespace wembic;
using robustness::add_records;

[[noreturn]] void broken(const std::string& why) {
  std::fprintf(stderr, "C ABI invariant broken: %s\n", why.c_str());
  std::abort();
}

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

bool valid_utf8_char(std::string_view s) {
  if (s.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  return n == s.size();
}

// What the shim's rebuild needs of each record, and the records as a stream.
TokenStream read_output(const WembicOutput& out, const std::vector<WembicToken>& in,
                        std::uint32_t span_count) {
  TokenStream stream;
  std::vector<std::size_t> open;
  for (std::uint32_t i = 0; i < out.len; ++i) {
    const WembicToken& r = out.tokens[i];
    if (r.kind > WEMBIC_END) broken("bad record kind");
    if (r.source != UINT32_MAX) {
      if (r.source >= in.size())
        broken("record names input " + std::to_string(r.source) + " of " + std::to_string(in.size()));
      if ((r.kind == WEMBIC_IDENT || r.kind == WEMBIC_LITERAL) && in[r.source].kind != r.kind)
        broken("record names an input token of another kind");
    } else if (r.span >= span_count) {
      broken("new record with span handle out of range");
    }
    const std::string_view text = r.text_len ? std::string_view(r.text, r.text_len) : std::string_view();
    if (r.kind == WEMBIC_PUNCT && !valid_utf8_char(text)) broken("punctuation record is not one character");
    if ((r.kind == WEMBIC_GROUP || r.kind == WEMBIC_END) && r.aux > WEMBIC_NO_DELIMITER)
      broken("bad delimiter");
    if (r.kind == WEMBIC_PUNCT && r.aux > WEMBIC_JOINT) broken("bad spacing");
    const SpanId span = r.span;
    switch (r.kind) {
      case WEMBIC_IDENT:
        stream.push_ident(text, span, r.source);
        break;
      case WEMBIC_PUNCT:
        stream.push_punct(text.empty() ? '?' : text[0], abi::spacing_of(r.aux), span, r.source);
        break;
      case WEMBIC_LITERAL: {
        const std::size_t at = stream.push_literal(text, span, r.source);
        stream[at].string_value = r.aux == WEMBIC_STRING_VALUE;
        break;
      }
      case WEMBIC_GROUP:
        open.push_back(stream.open_group(abi::delimiter_of(r.aux), span, r.source));
        break;
      case WEMBIC_END:
        if (open.empty()) broken("unbalanced end record");
        if (stream[open.back()].delimiter != abi::delimiter_of(r.aux))
          broken("end record of another delimiter");
        if (r.offset != i - open.back() || out.tokens[open.back()].offset != r.offset)
          broken("group and end records with wrong offsets");
        stream.close_group(open.back());
        open.pop_back();
        break;
    }
  }
  if (!open.empty()) broken("unclosed group record");
  return stream;
}

void expand_one(std::string_view data) {
  const auto [attr_text, item_text] = robustness::split_input(data);
  SpanTable lexed;
  auto attr = lex(attr_text, lexed);
  if (!attr) return;
  auto item = lex(item_text, lexed);
  if (!item) return;

  std::vector<WembicToken> records;
  std::uint32_t span_count = 1;
  add_records(*attr, records, span_count);
  add_records(*item, records, span_count);
  robustness::number_sources(*attr, *item);

  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  for (char c : data) seed = mix(seed ^ static_cast<unsigned char>(c));
  // A quarter of the spans (all of them for some inputs) without a location.
  const bool none_located = seed % 8 == 0;
  auto located = [&](std::uint32_t h) { return !none_located && mix(seed + h) % 4 != 0; };

  std::vector<std::uint8_t> locations(span_count, 0);
  WembicInput input{records.data(), static_cast<std::uint32_t>(attr->size()),
                    static_cast<std::uint32_t>(item->size()), locations.data(), span_count};
  WembicOutput output{};
  int status = WEMBIC_NEED_SPANS;
  for (std::uint32_t round = 0; status == WEMBIC_NEED_SPANS; ++round) {
    if (round == 2) broken("a third call: the span answers of one round did not settle the expansion");
    status = wembic_invocation_handler(&input, &output);
    if (status == WEMBIC_FAILED)
      broken(std::string("WEMBIC_FAILED: ") + (output.message ? output.message : "(none)"));
    if (status == WEMBIC_NEED_SPANS) {
      bool progress = false;
      for (std::uint32_t k = 0; k < output.needed_len; ++k) {
        const std::uint32_t h = output.needed_spans[k];
        if (h >= span_count) broken("asked about span handle out of range");
        if (locations[h] == WEMBIC_LOCATION_UNKNOWN) {
          locations[h] = located(h) ? WEMBIC_LOCATED : WEMBIC_UNLOCATED;
          progress = true;
        }
      }
      if (!progress) broken("asked again about spans it was told");
      wembic_output_free(&output);
    } else if (status != WEMBIC_OK) {
      broken("unknown status " + std::to_string(status));
    }
  }
  // The answer's texts live in the output until it is freed.
  const TokenStream answer = read_output(output, records, span_count);

  // The C++ entry, told every location up front.
  SpanTable spans;
  for (std::uint32_t h = 1; h < span_count; ++h) spans.add(SpanInfo{});
  for (std::uint32_t h = 0; h < span_count; ++h)
    spans[h].location = located(h) ? Location::Located : Location::Unlocated;
  for (std::size_t i = 0; i < attr->size(); ++i) (*attr)[i].span = records[i].span;
  for (std::size_t i = 0; i < item->size(); ++i) (*item)[i].span = records[attr->size() + i].span;
  const TokenStream direct = invocation_handler(*attr, *item, spans);

  const std::string why = robustness::check_expansion(*attr, *item, spans, answer, /*reparse=*/false);
  if (!why.empty()) broken(why);
  bool same = direct.size() == answer.size();
  for (std::size_t i = 0; same && i < answer.size(); ++i)
    same = direct[i].kind == answer[i].kind && direct[i].text == answer[i].text &&
           direct[i].span == answer[i].span && direct[i].source == answer[i].source &&
           direct[i].spacing == answer[i].spacing && direct[i].string_value == answer[i].string_value;
  // Where the depth guard stops depends on the stack the caller has used,
  // and the C entry's own frames come in between: a stop on either side
  // says the input is as deep as this stack holds, and the other side may
  // stop elsewhere or not at all. Any other difference is a fault.
  auto stopped = [](const TokenStream& s) {
    return robustness::is_compile_error(s) && syntax::is_depth_stop(s[3].text);
  };
  if (!same && !stopped(direct) && !stopped(answer))
    broken("the C entry and the C++ entry answer differently");
  wembic_output_free(&output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  expand_one(input);
  return 0;
}

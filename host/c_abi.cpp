// What every C entry does around its expansion: records in, token streams
// for the layer above, records out. The entries themselves live with what
// they register (src/c_entry.cpp for the macro).
//
// Input token texts stay in the shim's buffers (valid for the call), so the
// streams built here only view them. Each output owns its stream (whose
// arenas hold any text the expansion made) and its record array until
// wembic_output_free.
#include "host/c_abi.h"

#include <cstring>

#include "host/c_abi_codes.h"
#include "host/c_abi_guard.h"
#include "host/failure.h"
#include "host/flat_array.h"
#include "host/owned.h"
#include "host/span.h"
#include "host/stack_bounds.h"
#include "host/text_view.h"
#include "host/token.h"

namespace wembic {
namespace {

struct OutputOwner {
  TokenStream stream;
  FlatArray<WembicToken> tokens;
  FlatArray<std::uint32_t> needed;
  Text message;
};

struct Input {
  TokenStream attr;
  TokenStream item;
  SpanTable spans;
};

// Records [begin, begin + len) into out. Group offsets are recomputed from
// the nesting rather than trusted; `source` is the record's index.
void read_stream(const WembicInput& in, std::uint32_t begin, std::uint32_t len, TokenStream& out) {
  out.reserve(len);
  FlatArray<std::size_t> open;
  for (std::uint32_t i = begin; i < begin + len; ++i) {
    const WembicToken& r = in.tokens[i];
    if (r.span >= in.span_count) throw Failure("span handle out of range in input");
    const TextView text = r.text_len ? TextView(r.text, r.text_len) : TextView();
    switch (r.kind) {
      case WEMBIC_IDENT:
        out.push_ident(text, r.span, i);
        break;
      case WEMBIC_PUNCT: {
        if (r.text_len != 1) throw Failure("punctuation record without one character");
        out.push_punct_text(text, abi::spacing_of(r.aux), r.span, i);
        break;
      }
      case WEMBIC_LITERAL:
        out.push_literal(text, r.span, i);
        break;
      case WEMBIC_GROUP:
        open.push_back(out.open_group(abi::delimiter_of(r.aux), r.span, i));
        break;
      case WEMBIC_END:
        if (open.empty()) throw Failure("unbalanced group end in input");
        out.close_group(open.back());
        open.pop_back();
        break;
      default:
        throw Failure("bad record kind in input");
    }
  }
  if (!open.empty()) throw Failure("unclosed group in input");
}

void read_input(const WembicInput* input, Input& in) {
  if (!input) throw Failure("no input");
  if (input->span_count == 0) throw Failure("input without the call-site span");
  if ((input->attr_len || input->item_len) && !input->tokens) throw Failure("input without records");
  if (static_cast<std::uint64_t>(input->attr_len) + input->item_len > UINT32_MAX - 1)
    throw Failure("input too large");
  read_stream(*input, 0, input->attr_len, in.attr);
  read_stream(*input, input->attr_len, input->item_len, in.item);
  in.spans.extend_to(input->span_count);
  if (input->span_locations) {
    for (std::uint32_t h = 0; h < input->span_count; ++h)
      in.spans[h].location = abi::location_of(input->span_locations[h]);
  }
}

void write_records(OutputOwner& owner, std::size_t span_count) {
  const TokenArray& entries = owner.stream.entries();
  if (entries.size() > UINT32_MAX) throw Failure("output too large");
  owner.tokens.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Token& t = entries[i];
    if (t.span >= span_count) throw Failure("output span handle out of range");
    if (t.text.size() > UINT32_MAX) throw Failure("output token text too large");
    WembicToken& r = owner.tokens[i];
    r.text = t.text.data();
    r.text_len = static_cast<std::uint32_t>(t.text.size());
    r.span = t.span;
    r.source = t.source;
    r.offset = t.offset;
    r.kind = abi::kind_code(t.kind);
    switch (t.kind) {
      case TokenKind::Punct:
        r.aux = abi::spacing_code(t.spacing);
        break;
      case TokenKind::Literal:
        r.aux = t.string_value ? WEMBIC_STRING_VALUE : WEMBIC_LITERAL_TEXT;
        break;
      case TokenKind::Group:
      case TokenKind::End:
        r.aux = abi::delimiter_code(t.delimiter);
        break;
      case TokenKind::Ident:
        r.aux = 0;
        break;
    }
  }
}

}  // namespace

int run_expansion(const WembicInput* input, WembicOutput* output, Expansion expand) noexcept {
  if (!output) return WEMBIC_FAILED;
  // Where the stack's bounds are unknown, the parser's budget counts from here.
  const StackEntry entry;
  *output = WembicOutput{};
  return guard_entry(output, [&]() -> int {
    Input in;
    read_input(input, in);
    Owned<OutputOwner> owner(new OutputOwner);
    owner->stream = expand(in.attr, in.item, in.spans);
    int status = WEMBIC_OK;
    const FlatArray<SpanId>& asked = in.spans.unknown_queries();
    if (!asked.empty()) {
      // The answer rests on locations the shim has not told yet: ask for
      // them and throw this output away.
      // Each handle once, in order.
      FlatArray<bool> wanted;
      wanted.resize(in.spans.size());
      for (SpanId id : asked) wanted[id] = true;
      for (SpanId id = 0; id < wanted.size(); ++id) {
        if (wanted[id]) owner->needed.push_back(id);
      }
      owner->stream = TokenStream();
      output->needed_spans = owner->needed.data();
      output->needed_len = static_cast<std::uint32_t>(owner->needed.size());
      status = WEMBIC_NEED_SPANS;
    } else {
      write_records(*owner, in.spans.size());
      output->tokens = owner->tokens.data();
      output->len = static_cast<std::uint32_t>(owner->tokens.size());
    }
    output->owner = owner.release();
    return status;
  });
}

int fail_output(WembicOutput* output, const char* message) noexcept {
  if (!output) return WEMBIC_FAILED;
  wembic_output_free(output);
  static const char kOutOfMemory[] = "out of memory while reporting a failed expansion";
  try {
    Owned<OutputOwner> owner(new OutputOwner);
    owner->message = Text(message ? message : "unknown failure");
    output->message = owner->message.c_str();
    output->owner = owner.release();
  } catch (...) {
    output->message = kOutOfMemory;
  }
  return WEMBIC_FAILED;
}

}  // namespace wembic

extern "C" {

void wembic_output_free(WembicOutput* output) {
  if (!output) return;
  delete static_cast<wembic::OutputOwner*>(output->owner);
  *output = WembicOutput{};
}

}  // extern "C"

// The macro: #[invocation_handler] on the module's one request handler.
#pragma once

#include <cstdint>

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"
#include "syntax/parse.h"

namespace wembic {

// What an expansion hands back: the handler printed back followed by the
// items written for it, as the compiler takes them, or the written items
// alone, or only the names spliced into them (the handler's, then the init
// function's when there is one), one token each, for a tool that keeps
// what it made of each shape (written_items gives the items back).
enum class ExpandedParts { Whole, WrittenItems, Names };

// The written items take one of a few shapes (the kinds of argument and
// result, an init flag or none): two expansions of one shape write the same
// tokens but for the names spliced in, at the entries `names` lists (from
// the written items' start). A tool that prints them may lay a shape out once.
struct WrittenShape {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static constexpr std::uint32_t kMaxNames = 2;
  std::uint32_t id = kNone;  // kNone after an error
  std::uint32_t names[kMaxNames] = {0, 0};
  std::uint32_t name_count = 0;
  std::uint32_t size = 0;  // entries of the written items
};

// The written items of a shape with the names an expansion that asked for
// ExpandedParts::Names handed back: that expansion's written items.
TokenStream written_items(const WrittenShape& shape, const TokenStream& names);

// The registered entry. attr holds the tokens inside the attribute's
// delimiters, input the annotated item. Never fails: an expansion error comes
// back as compile-error tokens, alone.
TokenStream invocation_handler(const TokenStream& attr, const TokenStream& input, const SpanTable& spans);

// The same on an item parsed already: fn_item is the parse of input (or its
// error), as syntax::parse_fn_item gives it; input may be a stretch of a
// larger stream (a tool parses each handler where it lexed it). A tool that
// shows the handler as its source has it asks for the written items only.
TokenStream expand_parsed(const TokenStream& attr, syntax::StreamSlice input,
                          const Result<syntax::ParsedFn>& fn_item, const SpanTable& spans,
                          ExpandedParts what = ExpandedParts::Whole, WrittenShape* shape = nullptr);

// The handler rules, then the entry-point assembly: the handler printed back
// and the exported `invoke` (with the init flag and guard for `init_fn`).
Result<TokenStream> invoke_handler_impl(const TokenStream& attr, syntax::StreamSlice input,
                                        const syntax::ParsedFn& fn_item, const SpanTable& spans,
                                        ExpandedParts what = ExpandedParts::Whole,
                                        WrittenShape* shape = nullptr);

}  // namespace wembic

// The macro: #[invocation_handler] on the module's one request handler.
#pragma once

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"
#include "syntax/parse.h"

namespace wembic {

// What an expansion hands back: the handler printed back followed by the
// items written for it, as the compiler takes them, or the written items
// alone.
enum class ExpandedParts { Whole, WrittenItems };

// The registered entry. attr holds the tokens inside the attribute's
// delimiters, input the annotated item. Never fails: an expansion error comes
// back as compile-error tokens, alone.
TokenStream invocation_handler(const TokenStream& attr, const TokenStream& input, const SpanTable& spans);

// The same on an item parsed already: fn_item is the parse of input (or its
// error), as syntax::parse_fn_item gives it. A tool that shows the handler
// as its source has it asks for the written items only.
TokenStream expand_parsed(const TokenStream& attr, const TokenStream& input,
                          const Result<syntax::ParsedFn>& fn_item, const SpanTable& spans,
                          ExpandedParts what = ExpandedParts::Whole);

// The handler rules, then the entry-point assembly: the handler printed back
// and the exported `invoke` (with the init flag and guard for `init_fn`).
Result<TokenStream> invoke_handler_impl(const TokenStream& attr, const TokenStream& input,
                                        const syntax::ParsedFn& fn_item, const SpanTable& spans,
                                        ExpandedParts what = ExpandedParts::Whole);

}  // namespace wembic

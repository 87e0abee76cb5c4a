// The macro: #[invocation_handler] on the module's one request handler.
#pragma once

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"
#include "syntax/parse.h"

namespace wembic {

// The registered entry. attr holds the tokens inside the attribute's
// delimiters, input the annotated item. Never fails: an expansion error comes
// back as compile-error tokens, alone.
TokenStream invocation_handler(const TokenStream& attr, const TokenStream& input, const SpanTable& spans);

// The same on an item parsed already: fn_item is the parse of input (or its
// error), as syntax::parse_fn_item gives it.
TokenStream expand_parsed(const TokenStream& attr, const TokenStream& input,
                          const Result<syntax::ParsedFn>& fn_item, const SpanTable& spans);

// The handler rules, then the entry-point assembly: the handler printed back
// and the exported `invoke` (with the init flag and guard for `init_fn`).
Result<TokenStream> invoke_handler_impl(const TokenStream& attr, const TokenStream& input,
                                        const syntax::ParsedFn& fn_item, const SpanTable& spans);

}  // namespace wembic

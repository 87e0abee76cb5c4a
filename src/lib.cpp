/*
 * Turns an annotated handler into its output tokens, or into compile-error tokens alone.
 * invocation_handler parses the item and hands the parse to expand_parsed, which calls
 * invoke_handler_impl: the signature rules run first, then assemble_entry_point classifies the
 * types and writes the items. Errors travel as Result values and become tokens in expand_parsed.
 */
#include "src/lib.h"

#include "host/compile_error.h"
#include "src/entry_point.h"
#include "src/item_view.h"

namespace wembic {
namespace {

// The rules that look only at the shape of the signature, in their order.
// Gives the single parameter (or null) when every rule passes.
Result<const syntax::FnArg*> check_handler_rules(const ItemView& item, const syntax::FnItem& fn) {
  using syntax::kNoToken;
  if (fn.const_kw != kNoToken)
    return ExpansionError{item.span_of(fn.const_kw), "The invocation handler shouldn't be constant"};
  if (fn.unsafe_kw != kNoToken)
    return ExpansionError{item.span_of(fn.unsafe_kw), "The invocation handler shouldn't be unsage"};
  if (fn.extern_kw != kNoToken)
    return ExpansionError{item.span_of(fn.extern_kw),
                          "The invocation handler shouldn't have any custom linkage"};
  if (fn.generic_param_count > 0 || fn.has_where)
    return ExpansionError{item.span_of(fn.fn_kw), "The invocation handler shouldn't use template parameters"};
  if (fn.variadic != kNoToken)
    return ExpansionError{item.span_of(fn.variadic),
                          "The invocation handler shouldn't use variadic interface"};
  if (fn.params.size() >= 2) {
    // The parameter list's element span: its first located token.
    const Token& group = item.tokens[fn.params_group];
    // offset leads from the opening entry to the closing one: a group at entry 5 with offset 8
    // closes at 13, and the range from 6 up to 13 leaves both delimiters out.
    const syntax::TokenRange contents{fn.params_group + 1, fn.params_group + group.offset};
    return ExpansionError{item.span_of(contents),
                          "The invocation handler shouldn't have more than one argument"};
  }
  // Null is a success, taken later as an Empty argument; otherwise the pointer leads into fn,
  // which must outlive it.
  return fn.params.empty() ? nullptr : &fn.params.front();
}

}  // namespace

Result<TokenStream> invoke_handler_impl(const TokenStream& attr, syntax::StreamSlice input,
                                        const syntax::ParsedFn& fn_item, const SpanTable& spans,
                                        ExpandedParts what, WrittenShape* shape) {
  const ItemView item{input, spans};
  auto parameter = check_handler_rules(item, fn_item.item);
  if (!parameter) return parameter.take_error();
  return assemble_entry_point(item, ValidatedHandler{attr, fn_item, *parameter, what, shape});
}

TokenStream expand_parsed(const TokenStream& attr, syntax::StreamSlice input,
                          const Result<syntax::ParsedFn>& fn_item, const SpanTable& spans, ExpandedParts what,
                          WrittenShape* shape) {
  // shape stays untouched on both error paths, so its id reads kNone afterwards only if the caller
  // passed a fresh one.
  if (!fn_item) return to_compile_error(fn_item.error());
  auto output = invoke_handler_impl(attr, input, *fn_item, spans, what, shape);
  if (!output) return to_compile_error(output.error());
  return std::move(*output);
}

TokenStream invocation_handler(const TokenStream& attr, const TokenStream& input, const SpanTable& spans) {
  // The tree refers to tokens by entry index, so the parse and the slice must come from the same
  // stream.
  return expand_parsed(attr, input, syntax::parse_fn_item(input, spans), spans);
}

}  // namespace wembic

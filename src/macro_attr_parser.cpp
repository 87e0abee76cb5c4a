/*
 * Reads the attribute's tokens from left to right into HandlerAttrs, stopping at the first that
 * does not fit. parse_all runs parse and then insists that the input is used up; init_fn_name
 * picks the name out of the result.
 */
#include "src/macro_attr_parser.h"

#include "syntax/ident.h"

namespace wembic {
Result<HandlerAttrs> HandlerAttrs::parse(syntax::TokenInput& input) {
  HandlerAttrs attrs;
  if (input.eof()) return attrs;

  if (!input.peek().is_ident()) return ExpansionError{input.span(), "Expected a valid ident"};
  const Token& key = input.peek();
  if (key.text != "init_fn")
    return ExpansionError{input.span_of(key),
                          "Expected a `init_fn` token in invocation_handler macros attributes"};
  input.advance();

  // Spacing is not looked at: the `=` of `==` or `=>` is taken, and what
  // follows it then fails as a name.
  if (input.eof() || !input.peek().is_punct('=')) return ExpansionError{input.span(), "expected `=`"};
  input.advance();

  // A missing or reserved name is blamed on `init_fn`, so key is still needed after the input has
  // moved past it.
  if (input.eof() || !input.peek().is_ident() || syntax::is_reserved_word(input.peek().text))
    return ExpansionError{input.span_of(key), "Expected a function name"};
  attrs.handler_attrs.push_back(InitFnName{Text(input.peek().text)});
  input.advance();
  return attrs;
}

Result<HandlerAttrs> HandlerAttrs::parse_all(const TokenStream& attr, const SpanTable& spans) {
  syntax::TokenInput input(attr, spans, kCallSite);
  auto attrs = parse(input);
  if (!attrs) return attrs;
  // parse stops after one name, so the comma in `init_fn = setup,` is refused here.
  if (!input.eof()) return ExpansionError{input.span(), "unexpected token"};
  return attrs;
}

// The view leads into attrs, which must outlive it.
Optional<TextView> init_fn_name(const HandlerAttrs& attrs) {
  for (const HandlerAttr& attr : attrs.handler_attrs) {
    if (attr.kind == HandlerAttr::Kind::InitFnName) return attr.init_fn_name.name.view();
  }
  return {};
}

}  // namespace wembic

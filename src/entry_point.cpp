#include "src/entry_point.h"

#include "host/builder.h"
#include "host/lexer.h"
#include "src/macro_attr_parser.h"
#include "syntax/ident.h"

namespace wembic {
namespace {

// The templates, read once per process; each expansion only copies them.
// The signature of `invoke`, the same in both entry points.
const Template kInvokeSignature(
    "# [ no_mangle ] pub unsafe fn invoke ( ptr : * mut u8 , len : usize ) -> std :: ptr :: NonNull < u8 >");
const Template kCallWithoutArgument("$prolog let result = $name ( ) ;");
const Template kCallWithArgument("$prolog let result = $name ( arg ) ;");
const Template kPlainBody("{ $call $epilog }");
const Template kInitFlag(
    "static mut __WEMBIC_SDK_IS_INITED_d28374a960b570e5db00dfe7a0c7b93 : bool = false ;");
const Template kGuardedBody(
    "{ if ! __WEMBIC_SDK_IS_INITED_d28374a960b570e5db00dfe7a0c7b93 { $init ( ) ; "
    "unsafe { __WEMBIC_SDK_IS_INITED_d28374a960b570e5db00dfe7a0c7b93 = true ; } } "
    "$call $epilog }");

// The init name back into one identifier, under the same rule that accepted
// it: the lexer's tokens, exactly one identifier that is not a reserved word.
Result<TokenStream> init_identifier(std::string_view name) {
  TokenStream ident;
  const std::string_view text = ident.store(name);
  SpanTable unused;
  LexOptions options;
  options.use_fixed_span = true;
  auto lexed = lex(text, unused, options);
  if (!lexed) return ExpansionError{kCallSite, lexed.error().message};
  const TokenStream& tokens = *lexed;
  if (tokens.empty() || !tokens[0].is_ident() || syntax::is_reserved_word(tokens[0].text))
    return ExpansionError{kCallSite, "expected identifier"};
  if (tokens.size() > 1) return ExpansionError{kCallSite, "unexpected token"};
  ident.append(tokens);
  return ident;
}

}  // namespace

TokenStream build_call_statement(const TokenStream& handler_name, const ParsedType& argument,
                                 const TokenStream& prolog) {
  Builder b(kCallSite);
  if (argument == ParsedType::Empty) {
    b.quote(kCallWithoutArgument, {{"prolog", &prolog}, {"name", &handler_name}});
  } else {
    b.quote(kCallWithArgument, {{"prolog", &prolog}, {"name", &handler_name}});
  }
  return b.finish();
}

TokenStream build_output(TokenStream handler_item, const TokenStream& call_statement,
                         const TokenStream& epilog, const TokenStream* init_ident) {
  Builder b(kCallSite, std::move(handler_item));
  if (!init_ident) {
    b.quote(kInvokeSignature).quote(kPlainBody, {{"call", &call_statement}, {"epilog", &epilog}});
    return b.finish();
  }
  b.quote(kInitFlag);
  b.quote(kInvokeSignature);
  b.quote(kGuardedBody, {{"init", init_ident}, {"call", &call_statement}, {"epilog", &epilog}});
  return b.finish();
}

Result<TokenStream> assemble_entry_point(const ItemView& item, const ValidatedHandler& handler) {
  const syntax::FnItem& fn = handler.fn_item.item;

  auto argument = handler.parameter ? ParsedType::from_fn_arg(item, *handler.parameter)
                                    : Result<ParsedType>(ParsedType(ParsedType::Empty));
  if (!argument) return argument.take_error();
  auto result = ParsedType::from_return_type(item, fn);
  if (!result) return result.take_error();
  if (*result == ParsedType::Empty)
    return ExpansionError{kCallSite, "The invocation handler should have the return value"};

  TokenStream handler_name;
  handler_name.append_tree(item.tokens, fn.name);
  const TokenStream prolog = argument->generate_fn_prolog();
  const TokenStream call_statement = build_call_statement(handler_name, *argument, prolog);
  const TokenStream epilog = result->generate_fn_epilog();

  auto attrs = HandlerAttrs::parse_all(handler.attr, item.spans);
  if (!attrs) return attrs.take_error();
  std::optional<TokenStream> init_ident;
  if (auto name = init_fn_name(*attrs)) {
    auto ident = init_identifier(*name);
    if (!ident) return ident.take_error();
    init_ident = std::move(*ident);
  }

  // Room for the generated items too: the printed handler becomes the
  // output in place, never copied or regrown.
  TokenStream handler_item;
  handler_item.reserve(item.tokens.size() + 256);
  syntax::print_fn_item(item.tokens, handler.fn_item, handler_item);
  return build_output(std::move(handler_item), call_statement, epilog, init_ident ? &*init_ident : nullptr);
}

}  // namespace wembic

// The entry-point assembly: classifies the validated handler, parses the
// attribute arguments and writes the plain or the guarded template.
#pragma once

#include "host/result.h"
#include "host/token.h"
#include "src/item_view.h"
#include "src/lib.h"
#include "src/macro_input_parser.h"
#include "syntax/parse.h"

namespace wembic {

// What the handler rules hand over once every rule has passed.
struct ValidatedHandler {
  const TokenStream& attr;
  const syntax::ParsedFn& fn_item;
  const syntax::FnArg* parameter;  // null when the handler takes none
  ExpandedParts what = ExpandedParts::Whole;
  WrittenShape* shape = nullptr;  // set when given
};

Result<TokenStream> assemble_entry_point(const ItemView& item, const ValidatedHandler& handler);

// `$prolog let result = name ( arg ) ;` (or `( )` for an Empty argument).
TokenStream build_call_statement(const TokenStream& handler_name, const ParsedType& argument,
                                 const TokenStream& prolog);

// The handler item, the init flag when init_ident is given, and `invoke`.
TokenStream build_output(TokenStream handler_item, const TokenStream& call_statement,
                         const TokenStream& epilog, const TokenStream* init_ident);

}  // namespace wembic

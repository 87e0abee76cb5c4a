// The attribute's arguments: empty, or exactly `init_fn = <name>`.
#pragma once

#include <utility>

#include "host/optional.h"
#include "host/result.h"
#include "host/small_vector.h"
#include "host/span.h"
#include "host/text.h"
#include "host/text_view.h"
#include "host/token.h"
#include "syntax/token_input.h"

namespace wembic {

// The init function's name exactly as the token prints (`r#fn` keeps `r#`).
struct InitFnName {
  Text name;
};

// One argument, by kind; InitFnName is the only kind there is.
struct HandlerAttr {
  enum class Kind { InitFnName };
  Kind kind = Kind::InitFnName;
  InitFnName init_fn_name;  // Kind::InitFnName

  HandlerAttr(InitFnName init) : init_fn_name(std::move(init)) {}
};

struct HandlerAttrs {
  // In source order; a parse gives at most one.
  SmallVector<HandlerAttr, 1> handler_attrs;

  // Reads the arguments from the input's position; leaves the rest unread.
  static Result<HandlerAttrs> parse(syntax::TokenInput& input);
  // The whole attribute stream: what follows the arguments is "unexpected
  // token"; the end of the input blames the call site.
  static Result<HandlerAttrs> parse_all(const TokenStream& attr, const SpanTable& spans);
};

// The name of the first init function listed, if any.
Optional<TextView> init_fn_name(const HandlerAttrs& attrs);

}  // namespace wembic

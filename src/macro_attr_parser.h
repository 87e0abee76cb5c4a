// The attribute's arguments: empty, or exactly `init_fn = <name>`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"
#include "syntax/token_input.h"

namespace wembic {

// The init function's name exactly as the token prints (`r#fn` keeps `r#`).
struct InitFnName {
  std::string name;
};
using HandlerAttr = std::variant<InitFnName>;

struct HandlerAttrs {
  std::vector<HandlerAttr> handler_attrs;

  // Reads the arguments from the input's position; leaves the rest unread.
  static Result<HandlerAttrs> parse(syntax::TokenInput& input);
  // The whole attribute stream: what follows the arguments is "unexpected
  // token"; the end of the input blames the call site.
  static Result<HandlerAttrs> parse_all(const TokenStream& attr, const SpanTable& spans);
};

// The name of the first init function listed, if any.
std::optional<std::string_view> init_fn_name(const HandlerAttrs& attrs);

}  // namespace wembic

#include "src/entry_point.h"

#include <utility>

#include "host/builder.h"
#include "host/failure.h"
#include "host/optional.h"
#include "src/macro_attr_parser.h"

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

// The init name back into one identifier with the call-site span. The name
// is the printed text of an identifier token that the attribute parser took
// (rustc's lexer made it, or ours in the tools), not a reserved word, so
// lexing it again gives back exactly that one identifier: the text itself.
TokenStream init_identifier(TextView name) {
  TokenStream ident;
  ident.push_ident(ident.store(name), kCallSite);
  return ident;
}

// The items after the handler differ from one expansion to the next only in
// the kind of argument and result, whether there is an init flag, and two
// identifiers: the handler's name and the init function's. So each of the
// twelve shapes is built once per process from the templates, with a
// placeholder for each name, and an expansion copies it and writes the two
// names over their placeholders.
struct PreparedTail {
  std::uint32_t id = 0;  // its index among the shapes
  TokenStream tokens;
  std::size_t name_at = 0;
  std::size_t init_at = 0;  // meaningful with the init flag only
};

// The placeholders are told apart from the templates' words by their source.
constexpr std::uint32_t kNameMark = 0;
constexpr std::uint32_t kInitMark = 1;

std::size_t marked_entry(const TokenStream& s, std::uint32_t mark) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].source == mark) return i;
  throw Failure("placeholder missing from a prepared entry point");
}

constexpr std::size_t kCaseCount = ParsedType::Empty + 1;  // Empty is the last case
constexpr std::size_t kShapes = kCaseCount * kCaseCount * 2;

// Shape `id` is the argument kind, the result kind and the init flag.
PreparedTail prepare_tail(std::uint32_t id) {
  const ParsedType argument = static_cast<ParsedType::Case>(id / (kCaseCount * 2));
  const ParsedType result = static_cast<ParsedType::Case>(id / 2 % kCaseCount);
  const bool init = id % 2 == 1;
  TokenStream name, init_name;
  name.push_ident("handler", kCallSite, kNameMark);
  init_name.push_ident("init", kCallSite, kInitMark);
  const TokenStream call = build_call_statement(name, argument, argument.generate_fn_prolog());
  PreparedTail tail;
  tail.id = id;
  tail.tokens = build_output(TokenStream(), call, result.generate_fn_epilog(), init ? &init_name : nullptr);
  tail.name_at = marked_entry(tail.tokens, kNameMark);
  if (init) tail.init_at = marked_entry(tail.tokens, kInitMark);
  return tail;
}

// Each shape is built when first asked for (after the templates, which are
// read at start-up), once, also when expansions run on several threads: a
// compiler that expands one handler builds one.
template <std::uint32_t Id>
const PreparedTail& tail_of_shape() {
  static const PreparedTail tail = prepare_tail(Id);
  return tail;
}

template <std::uint32_t... Id>
const PreparedTail& tail_of_shape(std::uint32_t id, std::integer_sequence<std::uint32_t, Id...>) {
  using Get = const PreparedTail& (*)();
  static constexpr Get kGet[] = {&tail_of_shape<Id>...};
  return kGet[id]();
}

const PreparedTail& prepared_tail(std::uint32_t id) {
  return tail_of_shape(id, std::make_integer_sequence<std::uint32_t, kShapes>());
}

const PreparedTail& prepared_tail(ParsedType argument, ParsedType result, bool init) {
  return prepared_tail(
      static_cast<std::uint32_t>((argument.value() * kCaseCount + result.value()) * 2 + (init ? 1 : 0)));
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

  auto attrs = HandlerAttrs::parse_all(handler.attr, item.spans);
  if (!attrs) return attrs.take_error();
  Optional<TokenStream> init_ident;
  if (auto name = init_fn_name(*attrs)) init_ident = init_identifier(*name);

  const PreparedTail& tail = prepared_tail(*argument, *result, init_ident.has_value());
  if (handler.shape) {
    WrittenShape& shape = *handler.shape;
    shape.id = tail.id;
    shape.names[0] = static_cast<std::uint32_t>(tail.name_at);
    shape.names[1] = static_cast<std::uint32_t>(tail.init_at);
    shape.name_count = init_ident ? 2 : 1;
    shape.size = static_cast<std::uint32_t>(tail.tokens.size());
  }
  // The grammar makes the name one identifier, and init_identifier() makes
  // the init name one token.
  const std::size_t name = item.tokens.first + fn.name;
  TokenStream out;
  if (handler.what == ExpandedParts::Names) {
    out.append_entries(item.tokens.stream, name, name + 1);
    if (init_ident) out.append(*init_ident);
    return out;
  }
  // Room for the generated items too: the printed handler becomes the
  // output in place, never copied or regrown.
  if (handler.what == ExpandedParts::Whole) {
    out.reserve(item.tokens.size() + tail.tokens.size());
    syntax::print_fn_item(item.tokens, handler.fn_item, out);
  }
  const std::size_t base = out.size();
  out.append(tail.tokens);
  out.write_over(base + tail.name_at, item.tokens.stream, name);
  if (init_ident) out.write_over(base + tail.init_at, *init_ident, 0);
  return out;
}

TokenStream written_items(const WrittenShape& shape, const TokenStream& names) {
  const PreparedTail& tail = prepared_tail(shape.id);
  TokenStream out;
  out.append(tail.tokens);
  out.write_over(tail.name_at, names, 0);
  if (shape.name_count > 1) out.write_over(tail.init_at, names, 1);
  return out;
}

}  // namespace wembic

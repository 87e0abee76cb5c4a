/*
 * Sorts the handler's argument and result types into three cases and writes the code that carries
 * each through module memory. from_fn_arg and from_return_type both end in from_type, which
 * compares identifier texts; the case it stores then selects the templates that generate_fn_prolog
 * and generate_fn_epilog quote.
 */
#include "src/macro_input_parser.h"

#include "host/builder.h"
#include "host/text_view.h"

namespace wembic {
namespace {

using syntax::FnArg;
using syntax::GenericArgument;
using syntax::PathSegment;
using syntax::Type;

constexpr const char* kNotAPath = "Incorrect argument type - only Vec<u8> and String are supported";
constexpr const char* kNoSegment = "The invocation handler should have a non-empty input argument type";
constexpr const char* kUnsupported =
    "Only String and Vec<u8> input types are supported (also, it is possible not to specify the input "
    "argument)";
constexpr const char* kNotBracketed = "It has to be a bracketed value after Vec";
constexpr const char* kBadElement = "Unsuitable type in Vec brackets - only Vec<u8> is supported";

// A type handed over inside an invisible group (a `$t:ty` fragment) is the
// type it holds.
const Type& unwrap_group(const Type& type) {
  // Groups may be nested, hence the loop. An empty one stays a Group and fails the callers' test
  // for a path.
  const Type* t = &type;
  while (t->kind == Type::Kind::Group && !t->elems.empty()) t = &t->elems.front();
  return *t;
}

// The identifier text of the element type in `Vec<...>`.
Result<TextView> parse_vec_bracket(const ItemView& item, const PathSegment& vec) {
  if (vec.args != PathSegment::Args::AngleBracketed)
    return ExpansionError{item.span_of(vec.args_range), kNotBracketed};
  // `Vec<>` has no argument to point at, so the brackets are blamed; the test also guards the
  // front() below.
  if (vec.angle_args.empty()) return ExpansionError{item.span_of(vec.args_range), kBadElement};
  const GenericArgument& first = vec.angle_args.front();
  if (first.kind != GenericArgument::Kind::Type || first.type.empty())
    return ExpansionError{item.span_of(first.range), kBadElement};
  const Type& type = unwrap_group(first.type.front());
  if (type.kind != Type::Kind::Path) return ExpansionError{item.span_of(type.range), kBadElement};
  // The element must be a single segment: `std::primitive::u8` is refused, although the outer type
  // may be written with a longer path.
  if (type.path.segments.size() != 1) return ExpansionError{item.span_of(type.path.range), kBadElement};
  return item.text(type.path.segments.front().ident);
}

// The argument with its outer attributes: the tree keeps them out of the
// argument's range, but the argument a user reads starts at its first `#`.
syntax::TokenRange with_attributes(const ItemView& item, syntax::TokenRange range) {
  // Walks back over one `#[...]` per round, using the closing entry's offset as the distance to
  // its opening one. With `#`, `[`, `a`, `]`, `x` at entries 0 to 4, begin is 4, the close at 3
  // has offset 2, open is 1, and begin becomes 0. The tests on begin and open keep the unsigned
  // indices from wrapping below zero.
  const Token* entries = item.tokens.data();
  std::uint32_t begin = range.begin;
  while (begin >= 2) {
    const Token& close = entries[begin - 1];
    if (!close.is_end() || close.delimiter != Delimiter::Bracket) break;
    const std::uint32_t open = begin - 1 - close.offset;
    if (open == 0 || !entries[open - 1].is_punct('#')) break;
    begin = open - 1;
  }
  return syntax::TokenRange{begin, range.end};
}

}  // namespace

Result<ParsedType> ParsedType::from_fn_arg(const ItemView& item, const FnArg& arg) {
  if (arg.kind != FnArg::Kind::Typed || arg.type.empty())
    return ExpansionError{item.span_of(with_attributes(item, arg.range)), "Unknown argument"};
  return from_type(item, arg.type.front());
}

Result<ParsedType> ParsedType::from_return_type(const ItemView& item, const syntax::FnItem& fn) {
  // A missing return type is no error here; assemble_entry_point refuses the Empty result.
  if (!fn.has_output || fn.output.empty()) return ParsedType(Empty);
  return from_type(item, fn.output.front());
}

Result<ParsedType> ParsedType::from_type(const ItemView& item, const Type& written) {
  const Type& type = unwrap_group(written);
  if (type.kind != Type::Kind::Path) return ExpansionError{item.span_of(type.range), kNotAPath};
  if (type.path.segments.empty()) return ExpansionError{item.span_of(type.path.range), kNoSegment};
  // The leading segments are not looked at, so `std::string::String` and `String` classify alike.
  const PathSegment& last = type.path.segments.back();
  const TextView name = item.text(last.ident);
  if (name == "String") return ParsedType(Utf8String);
  if (name == "Vec") {
    auto element = parse_vec_bracket(item, last);
    if (!element) return element.take_error();
    if (*element == "u8") return ParsedType(ByteVector);
    // parse_vec_bracket hands back text without a position, so `Vec<u16>` is blamed on the call
    // site.
    return ExpansionError{kCallSite, kBadElement};
  }
  return ExpansionError{item.span_of(last.range), kUnsupported};
}

// The templates, read once per process.
namespace {
// `ptr` and `len` are the parameters of the `invoke` signature that build_output writes, so these
// names must stay in step with it.
const Template kReadRequest("let arg = memory :: read_request_from_mem ( ptr , len ) ;");
const Template kFromUtf8("let arg = String :: from_utf8 ( arg ) . unwrap ( ) ;");
// No semicolon ends either write: the expression comes last in the body of `invoke`, and its value
// is the returned pointer.
const Template kWriteString(
    "memory :: write_response_to_mem ( result . as_bytes ( ) ) "
    ". expect ( \"Putting result string to memory has failed\" )");
const Template kWriteBytes(
    "memory :: write_response_to_mem ( & result [ .. ] ) "
    ". expect ( \"Putting result vector to memory has failed\" )");
}  // namespace

TokenStream ParsedType::generate_fn_prolog() const {
  Builder b(kCallSite);
  // The request is read for an Empty argument too; the call then leaves `arg` unused. For a
  // String, the second statement rebinds `arg` from bytes to text, so it must follow the read.
  b.quote(kReadRequest);
  if (value_ == Utf8String) b.quote(kFromUtf8);
  return b.finish();
}

TokenStream ParsedType::generate_fn_epilog() const {
  Builder b(kCallSite);
  switch (value_) {
    case Utf8String:
      b.quote(kWriteString);
      break;
    case ByteVector:
      b.quote(kWriteBytes);
      break;
    case Empty:
      break;
  }
  return b.finish();
}

}  // namespace wembic

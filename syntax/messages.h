// Every message the parser reports, and the names its "expected one of ..."
// messages list, each written once. Internal to syntax/, but for the depth
// guard's two, which parse.h names for callers that tell a stop apart.
//
// A rule fails by name; the texts are what the user reads, and tests and
// the compile-error table quote them, so a text changes here and there
// together.
#pragma once

#include "host/text_view.h"

namespace wembic::syntax::detail::msg {

// Where a construct of a kind should start.
inline constexpr TextView kExpectedIdentifier = "expected identifier";
inline constexpr TextView kExpectedExpression = "expected expression";
inline constexpr TextView kExpectedType = "expected type";
inline constexpr TextView kExpectedPattern = "expected pattern";
inline constexpr TextView kExpectedItem = "expected item";
inline constexpr TextView kExpectedConstArgument = "expected a const argument";

// One token a rule insists on.
inline constexpr TextView kExpectedOpenBrace = "expected `{`";
inline constexpr TextView kExpectedOpenParen = "expected `(`";
inline constexpr TextView kExpectedSemicolon = "expected `;`";
inline constexpr TextView kExpectedColon = "expected `:`";
inline constexpr TextView kExpectedLt = "expected `<`";
inline constexpr TextView kExpectedGt = "expected `>`";
inline constexpr TextView kExpectedBar = "expected `|`";
inline constexpr TextView kExpectedFn = "expected `fn`";
inline constexpr TextView kExpectedFor = "expected `for`";
inline constexpr TextView kExpectedIn = "expected `in`";

// Fixed choices.
inline constexpr TextView kExpectedDelimiter = "expected one of `(`, `[`, `{`";
inline constexpr TextView kExpectedStructBody = "expected one of `(`, `;`, `{`";
inline constexpr TextView kExpectedPointerKind = "expected one of `const`, `mut`";
inline constexpr TextView kExpectedUseTreeEnd = "expected one of `*`, `{`";
inline constexpr TextView kExpectedLabelled = "expected one of `loop`, `while`, `for`, `{`";

// Constructs the grammar rules out, in the compiler's words.
inline constexpr TextView kUnexpectedToken = "unexpected token";
inline constexpr TextView kNestingTooDeep = "nesting too deep";
inline constexpr TextView kNoStackLeft = "not enough stack left to expand the handler";
inline constexpr TextView kChainedComparison = "comparison operators cannot be chained";
inline constexpr TextView kOrInLetChain = "`||` operators are not supported in let chain conditions";
inline constexpr TextView kLetStatementAsExpression = "expected expression, found `let` statement";
inline constexpr TextView kBraceBeforeLetElse =
    "right curly brace `}` before `else` in a `let...else` statement not allowed";
inline constexpr TextView kImplWithoutTrait = "at least one trait must be specified";
inline constexpr TextView kModifiedPolarity = "a `?` or `!` bound takes no binder and no other modifier";
inline constexpr TextView kPathBeforePlus = "expected a path on the left-hand side of `+`";
inline constexpr TextView kRepeatedMut = "`mut` on a binding may not be repeated";
inline constexpr TextView kUnsafeInherentImpl = "inherent impls cannot be unsafe";
inline constexpr TextView kUnknownBuiltin = "unknown `builtin #` construct";
inline constexpr TextView kBadImplRestriction = "incorrect `impl` restriction";
inline constexpr TextView kUseCall = "incorrect use of `use`";

// How a message built from what a decision point expected begins.
inline constexpr TextView kExpectedOne = "expected ";
inline constexpr TextView kExpectedOneOf = "expected one of ";
inline constexpr TextView kListSeparator = ", ";

}  // namespace wembic::syntax::detail::msg

// What a decision point may list as expected.
namespace wembic::syntax::detail::wanted {

inline constexpr TextView kComma = "`,`";
inline constexpr TextView kSemicolon = "`;`";
inline constexpr TextView kLt = "`<`";
inline constexpr TextView kGt = "`>`";
inline constexpr TextView kArrow = "`->`";
inline constexpr TextView kOpenParen = "`(`";
inline constexpr TextView kOpenBrace = "`{`";
inline constexpr TextView kCloseBrace = "`}`";
inline constexpr TextView kFn = "`fn`";
inline constexpr TextView kWhere = "`where`";
inline constexpr TextView kConst = "`const`";
inline constexpr TextView kLifetime = "lifetime";
inline constexpr TextView kIdentifier = "identifier";

}  // namespace wembic::syntax::detail::wanted

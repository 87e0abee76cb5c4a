// Parsing one function item, and printing it back.
//
// The grammar is what rustc's parser accepts inside a function item in any
// edition (`async`, `dyn`, `try` are identifiers where an identifier may
// stand), syntax behind feature gates included: the gates are checked after
// parsing, by rustc. Two deliberate differences: `...` among the handler's
// parameters is an error, since this grammar records no variadic marker
// (nested foreign functions keep theirs), and the handler's qualifiers are
// `const`, `async`, `unsafe` and the ABI only (`gen` and `safe` belong to
// nested functions), so that `safe fn` fails where `fn` was expected.
// Invisible groups are taken wherever the compiler takes a fragment: a type,
// expression, pattern, path, statement, block, item, visibility, literal or
// meta arriving wrapped in one. The body is checked completely but builds no
// tree; only its operators' spacing is recorded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/flat_array.h"
#include "host/result.h"
#include "host/span.h"
#include "host/text_view.h"
#include "host/token.h"
#include "syntax/messages.h"
#include "syntax/tree.h"

namespace wembic::syntax {

// Past this many nested rules, or when the calling thread's stack left
// falls under kStackMargin, the parse stops with kNestingTooDeep at the
// token where it stopped. Chains (binary operators, postfix calls and
// fields, `else if`, prefix operators, statements) are loops and count once.
// The fixed limit keeps the time and the output rustc has to take back
// bounded on a thread with a huge stack.
inline constexpr unsigned kMaxDepth = 16384;

// The stack a parse leaves untouched. A level costs at most about 1.6 KiB at
// -O0, 0.85 KiB at -O2 and 3.2 KiB under ASan at -O0 (bench/stack_bench.cpp
// measures each nesting form), so the margin holds dozens of the deepest
// paths between two levels, plus the deepest leaf call (an error message,
// an allocation).
inline constexpr std::size_t kStackMargin = std::size_t{128} << 10;

// Where the caller leaves less than kStackMargin before the parse begins,
// levels go on down to this much above the stack's end, and a refusal is
// kNoStackLeft: the input need not nest anything unusual, the caller left
// too little. Room for a level and the leaf call below it, and for the rest
// of the expansion at the depth where the parse began: a whole expansion of
// a plain handler takes under 12 KiB at -O0 under ASan, under 6 KiB at -O0.
inline constexpr std::size_t kLeafRoom = std::size_t{24} << 10;

// Where the stack's bounds are unknown, or the frame lies outside them (a
// fiber, a stack segment the caller switched to), the stack used since the
// core was entered (the C entry's frame, else the parse's own start) may
// grow to this, after which a level is refused. A 256 KiB stack holds it:
// at -O0 under ASan a stopped parse goes less than 24 KiB past the budget
// (tests/unit/stack_room_test.cpp runs it on fibers).
inline constexpr std::size_t kEntryBudget = std::size_t{192} << 10;

// The messages of a parse the depth guard stopped. A stop is final: no
// other reading is tried after it, and the parse gives this error alone.
inline constexpr TextView kNestingTooDeep = detail::msg::kNestingTooDeep;
inline constexpr TextView kNoStackLeft = detail::msg::kNoStackLeft;
inline bool is_depth_stop(TextView message) {
  return message == kNestingTooDeep || message == kNoStackLeft;
}

// Entries [first, first + size) of a stream, whole trees: an item inside a
// larger stream (a tool's piece of a file, parsed where it was lexed), or a
// whole stream. Indices into the item (the tree's) count from first.
struct StreamSlice {
  StreamSlice(const TokenStream& whole) : stream(whole), first(0), count(whole.size()) {}  // NOLINT
  StreamSlice(const TokenStream& in, std::size_t from, std::size_t n) : stream(in), first(from), count(n) {}

  std::size_t size() const { return count; }
  const Token* data() const { return stream.entries().data() + first; }
  const Token& operator[](std::size_t i) const { return data()[i]; }

  const TokenStream& stream;
  std::size_t first;
  std::size_t count;
};

// How a punctuation entry prints back: as it came, or as the grammar
// decided. AsWritten is the blank, so the array needs no pass over the
// input before the parse.
enum class SpacingDecision : std::uint8_t { AsWritten, Alone, Joint };

struct ParsedFn {
  ParsedFn() {}  // see Type(): built in place, and zeroed whole without one
  FnItem item;
  // The spacing each punctuation entry of the input prints back with: within
  // one operator of the grammar every character but the last is joint. Inside
  // macro arguments, the spacing as written. Same length as the input.
  FlatArray<SpacingDecision> spacing;
};

// Parses the whole stream as exactly one function item. A token left after
// the item is "unexpected token" at that token; an error at the end of the
// input carries the call site, at the end of a group the group's span, else
// the span of the token where the parse stopped. Messages name what was
// expected: "expected `fn`", "expected one of `(`, `<`", "expected type"...
// Time is linear in the input; nothing is allocated per body token.
Result<ParsedFn> parse_fn_item(StreamSlice input, const SpanTable& spans);

// Parses one function item at the start of input and stops after it: `end`
// is the index of the first entry past the item (on an error, of the entry
// where the parse stopped). The parse is the one parse_fn_item makes, tokens
// after the item aside; ParsedFn::spacing covers the item only. `ran_out`
// says that an error came from reaching the end of input, so that a longer
// input could make the item whole.
Result<ParsedFn> parse_fn_item_prefix(StreamSlice input, const SpanTable& spans, std::size_t& end,
                                      bool& ran_out);

// Appends the item's tokens to out in order, each with its own span and
// source, punctuation spaced per the grammar (`Vec<Vec<u8>>` closes with two
// alone `>`), lifetimes as `'` joint, groups and invisible groups with their
// delimiter and span, macro arguments as written. A copy of the entries with
// the spacing overwritten: the parser has made every decision already.
void print_fn_item(StreamSlice input, const ParsedFn& parsed, TokenStream& out);

}  // namespace wembic::syntax

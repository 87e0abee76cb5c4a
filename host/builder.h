// The quasi-quote builder. Templates read like the Rust they write:
//
//   const Template kCall("let result = $name ( ) ;");   // read once
//   b.quote(kCall, {{"name", name_stream}});             // copied per use
//
// Words separated by spaces: an identifier, a punctuation sequence of the
// table below, a delimiter `( ) [ ] { }` opening or closing a group, a
// "quoted" string literal of printable ASCII without escapes, or `$name`, a
// splice point. Every token the builder writes carries the builder's span;
// spliced streams keep theirs.
// A Template is read into tokens once, so writing it is a copy of entries
// with the splices put in; quote() also takes the text for a one-off use.
#pragma once

#include <initializer_list>
#include <utility>

#include "host/text_view.h"
#include "host/token.h"

namespace wembic {

struct Splice {
  TextView name;
  const TokenStream* stream;
};

// A template read once into entries, with where each splice point goes.
class Template {
 public:
  // text must outlive the template and every stream written from it (a
  // string literal does). Throws Failure on a malformed template
  // (a bug in this library).
  explicit Template(TextView text);

 private:
  friend class Builder;
  struct SplicePoint {
    std::size_t at;  // entry index the splice goes before
    TextView name;
  };
  // A group with a splice point inside: its offsets change with what is
  // spliced in. Every other group is copied as it stands.
  struct SplicedGroup {
    std::size_t group, end;
  };
  // Templates are short and shallow: fixed room, a malformed template past it.
  static constexpr std::size_t kMaxSplices = 8;
  static constexpr std::size_t kMaxSplicedGroups = 16;
  static constexpr std::size_t kMaxDepth = 16;

  TokenStream tokens_;  // every span kCallSite; texts are views into the template's text
  SplicePoint splices_[kMaxSplices];
  std::size_t splice_count_ = 0;
  SplicedGroup spliced_groups_[kMaxSplicedGroups];
  std::size_t spliced_group_count_ = 0;
};

class Builder {
 public:
  explicit Builder(SpanId span) : span_(span) {}
  // Continues a stream built elsewhere (the printed handler), which is then
  // extended in place rather than copied.
  Builder(SpanId span, TokenStream start) : span_(span), out_(std::move(start)) {}

  // One non-raw identifier from a text made of ASCII letters, digits and
  // underscores that does not start with a digit.
  Builder& ident(TextView text);
  // One punctuation sequence: # ! * : :: -> < > = ; , . .. &
  Builder& punct(TextView sequence);
  // One group around a stream built beforehand.
  Builder& group(Delimiter delimiter, const TokenStream& inner);
  // A finished stream, appended tree by tree with its own spans.
  Builder& splice(const TokenStream& stream);
  // One tree (an identifier, say) taken from elsewhere, with its own span.
  Builder& splice_tree(const TokenStream& stream, std::size_t index);
  // A whole template, see above.
  Builder& quote(const Template& tmpl, std::initializer_list<Splice> splices = {});
  // A one-off template; its text is kept with the stream.
  Builder& quote(TextView tmpl, std::initializer_list<Splice> splices = {}) {
    return quote(Template(out_.store(tmpl)), splices);
  }

  TokenStream finish() { return std::move(out_); }

 private:
  friend class Template;

  SpanId span_;
  TokenStream out_;
};

// The punctuation table; false for a sequence the templates never write.
bool is_template_punct(TextView sequence);

}  // namespace wembic

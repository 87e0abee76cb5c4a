#include "tools/expand_file.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/lib.h"
#include "syntax/parse.h"
#include "tools/diagnostic.h"
#include "tools/source_printer.h"
#include "tools/token_lines.h"

// The file is read and lexed piece by piece (tools/source_reader.h); each
// piece's annotated items are parsed once, expanded, and the piece is
// printed before the next one is read, so memory follows the size of a
// piece, not of the file.

namespace wembic::tools {
namespace {

// Tokens are told apart by their grammar kind (`tok`), held in the entry,
// where a punctuation character is behind the text pointer.

// One annotated item found in the piece, by entry index of the piece's stream.
struct Annotated {
  // Not an aggregate: GCC cleared an aggregate's bytes with a string
  // instruction before setting its members, which cost more than the
  // members' own stores, once per handler.
  Annotated(std::size_t item_begin_, std::size_t attr_begin_, std::size_t attr_end_, std::size_t level_end_)
      : item_begin(item_begin_), attr_begin(attr_begin_), attr_end(attr_end_), level_end(level_end_) {}

  std::size_t item_begin;  // first outer attribute of the item
  std::size_t attr_begin;  // the `#` of #[invocation_handler]
  std::size_t attr_end;    // past its bracket group
  std::size_t level_end;   // end of the enclosing level (a group's End, or the piece's end)
  std::size_t item_end = 0;
  std::size_t handler_size = 0;  // entries of the printed handler at the output's start
  bool failed = false;           // the output is a compile error
  // The expansion: in the token form the handler printed back and the
  // written items, in the source form the written items' names.
  TokenStream output;
  WrittenShape shape;  // of the written items
};

// #[invocation_handler], #[a::b::invocation_handler], with or without (...).
bool is_handler_attribute(const TokenStream& s, std::size_t hash) {
  if (s[hash].tok != Tok::Pound || hash + 1 >= s.size() || !s[hash + 1].is_group(Delimiter::Bracket))
    return false;
  const std::size_t end = hash + 1 + s[hash + 1].offset;
  std::size_t i = hash + 2;
  std::string_view last;
  for (;;) {
    if (i >= end || !s[i].is_ident()) return false;
    last = s[i].text;
    ++i;
    if (i + 1 < end && s[i].tok == Tok::Colon && s[i + 1].tok == Tok::Colon) {
      i += 2;
      continue;
    }
    break;
  }
  if (last != "invocation_handler") return false;
  if (i < end && s[i].is_group(Delimiter::Parenthesis)) i += s[i].offset + 1;
  return i == end;
}

// The attribute's arguments: the contents of its parenthesis group, if any.
TokenStream attr_tokens(const TokenStream& s, const Annotated& a) {
  TokenStream attr;
  const std::size_t bracket_end = a.attr_end - 1;
  const Token& last_tree_end = s[bracket_end - 1];
  if (last_tree_end.is_end() && last_tree_end.delimiter == Delimiter::Parenthesis) {
    const std::size_t group = bracket_end - 1 - last_tree_end.offset;
    for (std::size_t i = group + 1; i < bracket_end - 1; ++i) attr.push(s[i]);
  }
  return attr;
}

// The annotated item: what follows the attribute, and any other outer
// attributes before it. With none (the usual case) its entries are parsed
// where they stand in the piece's stream; otherwise they are copied into a
// stream of their own. The item's end is not known before it is parsed, and
// parsing the rest of the level for each item would cost time quadratic in
// the items of a level (the parse sets up an entry per input entry); so the
// input grows one step at a time, each step up to the next top-level brace
// group or `;` (where a function item may end), until the parse no longer
// runs out of input.
struct ParsedItem {
  // The first parse (nearly always the only one) is made by `parse` in the
  // member itself: moving a parse result copies the tree's inline lists.
  // (Not an aggregate: GCC cleared the whole item before an aggregate
  // initialisation, a parse result's bytes included.)
  template <class Parse>
  ParsedItem(bool copied_, std::size_t first_, std::size_t size_, Parse&& parse)
      : copied(copied_), first(first_), size(size_), parsed(parse()) {}

  TokenStream copy;  // with other outer attributes: the item's entries
  bool copied;       // else they are the piece's, from `first` on
  std::size_t first;
  std::size_t size;
  Result<syntax::ParsedFn> parsed;
  std::size_t end = 0;   // entry of the piece's stream past the item
  bool ran_out = false;  // it runs past the level's end

  syntax::StreamSlice tokens(const TokenStream& piece) const {
    return copied ? syntax::StreamSlice(copy, 0, size) : syntax::StreamSlice(piece, first, size);
  }
};

// The end of the next step of an item's input from pos: past the next
// top-level brace group or `;`, or past the whole level.
std::size_t next_step(const TokenStream& s, std::size_t pos, std::size_t level_end, bool to_level_end) {
  while (pos < level_end) {
    const Token& t = s[pos];
    pos = t.is_group() ? pos + t.offset + 1 : pos + 1;
    if (!to_level_end && (t.tok == Tok::OpenBrace || t.tok == Tok::Semi)) break;
  }
  return pos;
}

ParsedItem parse_item(const TokenStream& s, const Annotated& a, const SpanTable& spans) {
  const bool copied = a.item_begin != a.attr_begin;
  std::size_t pos = next_step(s, a.attr_end, a.level_end, false);
  std::size_t end = 0;
  bool ran_out = false;
  ParsedItem out(copied, a.attr_end, pos - a.attr_end, [&] {
    return copied ? Result<syntax::ParsedFn>(ExpansionError{})
                  : syntax::parse_fn_item_prefix(syntax::StreamSlice(s, a.attr_end, pos - a.attr_end), spans,
                                                 end, ran_out);
  });
  out.ran_out = ran_out;
  if (copied) {
    out.copy.append_entries(s, a.item_begin, a.attr_begin);
    out.copy.append_entries(s, a.attr_end, pos);
    out.size = out.copy.size();
    out.parsed = syntax::parse_fn_item_prefix(out.tokens(s), spans, end, out.ran_out);
  }
  // An entry of the copy is first one of the other outer attributes, then
  // one run from the attribute's end on.
  const std::size_t attrs = a.attr_begin - a.item_begin;
  const auto piece_entry = [&](std::size_t i) {
    if (!copied) return a.attr_end + i;
    return i < attrs ? a.item_begin + i : a.attr_end + (i - attrs);
  };
  for (bool to_level_end = false;;) {
    if (out.parsed) {
      out.end = end < out.size ? piece_entry(end) : pos;
      out.size = end;
      if (copied) out.copy.truncate(end);
      return out;
    }
    if (pos >= a.level_end) {
      // A malformed item: its input is the whole level, as the compiler's.
      out.end = a.level_end;
      return out;
    }
    // An error before the end of a partial input may still depend on what
    // follows (the parser looks ahead): the whole level decides it.
    if (!out.ran_out) to_level_end = true;
    const std::size_t copy_from = pos;
    pos = next_step(s, pos, a.level_end, to_level_end);
    if (copied) out.copy.append_entries(s, copy_from, pos);
    out.size = copied ? out.copy.size() : pos - a.attr_end;
    out.parsed = syntax::parse_fn_item_prefix(out.tokens(s), spans, end, out.ran_out);
  }
}

constexpr std::size_t kFlushBytes = 256 * 1024;
// The source form's block: a quarter of the above, since that buffer's peak
// adds to the process's, which is otherwise the program's own.
constexpr std::size_t kSourceBlock = Output::kBlock;

// What one piece's expansion reports.
enum class PieceStatus { Done, Failed, NeedsMore };

class PieceExpander {
 public:
  PieceExpander(std::string_view file, Piece& piece, OutputForm form)
      : file_(file), p_(piece), s_(piece.tokens), form_(form) {}

  // Expands every annotated item of the piece. NeedsMore: an item at the top
  // level runs past the piece's end, so the piece must be lexed longer.
  PieceStatus run() {
    struct Level {
      std::size_t pos, end;
    };
    std::vector<Level> levels{{0, s_.size()}};
    std::size_t run_start = SIZE_MAX;  // first outer attribute of the current run
    bool ok = true;
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.pos >= level.end) {
        levels.pop_back();
        run_start = SIZE_MAX;
        continue;
      }
      const std::size_t i = level.pos;
      const Token& t = s_[i];
      if (t.tok == Tok::Pound && i + 1 < level.end && s_[i + 1].tok == Tok::OpenBracket) {
        if (run_start == SIZE_MAX) run_start = i;
        const std::size_t after = i + 2 + s_[i + 1].offset;
        if (!is_handler_attribute(s_, i)) {
          level.pos = after;
          continue;
        }
        Annotated a(run_start, i, after, level.end);
        ParsedItem item = parse_item(s_, a, p_.spans);
        if (item.ran_out && levels.size() == 1 && !p_.last) return PieceStatus::NeedsMore;
        expand(a, item);
        ok = !a.failed && ok;
        level.pos = a.item_end;
        done_.push_back(std::move(a));
        run_start = SIZE_MAX;
        continue;
      }
      run_start = SIZE_MAX;
      level.pos = t.is_group() ? i + t.offset + 1 : i + 1;
      if (t.is_group()) levels.push_back({i + 1, i + t.offset});
    }
    return ok ? PieceStatus::Done : PieceStatus::Failed;
  }

  // The compile errors of a Failed piece.
  std::string diagnostics() const { return diagnostics_ ? diagnostics_->str() : std::string(); }

  // Appends the piece with each annotated item replaced by its expansion.
  // copied is the absolute offset of the first byte of the file not yet
  // written; it may pass the piece's end (a line break after an item).
  void print_source(std::size_t& copied, SourcePrinter& printer, Output& output) const {
    std::string& out = output.block();
    for (const Annotated& a : done_) {
      const std::size_t begin = byte_begin(a.item_begin);
      const std::size_t attr_begin = byte_begin(a.attr_begin);
      const std::size_t after_attr = a.attr_end < s_.size() ? byte_begin(a.attr_end) : p_.end;
      const std::size_t end = byte_end(a.item_end);
      copy_text(copied, attr_begin, output);
      output.append(p_.text.substr(after_attr, end - after_attr));
      const std::string indent = indentation(begin);
      out += "\n";
      if (!printer.print_names(a.output, indent, out, a.shape)) {
        // A shape, indentation or kind of name not printed before.
        const TokenStream items = written_items(a.shape, a.output);
        printer.print(items, 0, items.size(), indent, out, &a.shape);
      }
      copied = p_.base + end;
      // What followed the item on its line stays on a line of its own.
      std::size_t at = end;
      while (at < p_.text.size() && (p_.text[at] == ' ' || p_.text[at] == '\t')) ++at;
      if (at < p_.text.size() && p_.text[at] == '\n') {
        copied = p_.base + at + 1;
      } else {
        copied = p_.base + at;
        out += indent;
      }
    }
    copy_text(copied, p_.end, output);
  }

  // Writes the piece's token lines to sink, a buffer of them at a time (a
  // piece of one long handler holds ten times its text in token lines).
  void print_tokens(Output& out) const {
    const LineIndex lines(p_.text, p_.start, p_.end);
    const auto line = [&](const Token& t) {
      append_token_line(out, t, p_.spans, lines, p_.text);
      out.write_from(kFlushBytes);
    };
    std::size_t next = 0;
    for (std::size_t i = 0; i < s_.size();) {
      if (next < done_.size() && done_[next].item_begin == i) {
        for (const Token& t : done_[next].output.entries()) line(t);
        i = done_[next].item_end;
        ++next;
        continue;
      }
      line(s_[i]);
      ++i;
    }
    append_edge_line(out, p_, lines);
  }

 private:
  void expand(Annotated& a, const ParsedItem& item) {
    a.item_end = item.end;
    const TokenStream attr = attr_tokens(s_, a);
    // The call site is the attribute, from `#` through `]`.
    SpanInfo call_site = p_.spans[s_[a.attr_begin].span];
    call_site.byte_end = p_.spans[s_[a.attr_end - 1].span].byte_end;
    p_.spans[kCallSite] = call_site;
    // The source form copies the handler from the file, and prints the
    // written items from a layout of their shape kept from an earlier
    // expansion, or from the shape's items (see print_source).
    const ExpandedParts what = form_ == OutputForm::Source ? ExpandedParts::Names : ExpandedParts::Whole;
    a.output = expand_parsed(attr, item.tokens(s_), item.parsed, p_.spans, what, &a.shape);
    a.handler_size = what == ExpandedParts::Whole ? item.size : 0;
    const TokenStream& out = a.output;
    a.failed = out.size() == 5 && out[0].is_ident("compile_error") && out[3].string_value;
    // Reported once the piece is known to be whole; the call site's span is
    // the next item's by then.
    if (a.failed) {
      if (!diagnostics_) diagnostics_.emplace();
      print_diagnostic(*diagnostics_, file_, p_.text, p_.text_start, p_.spans[out[0].span], out[3].text);
    }
  }

  // Appends the file's bytes from copied up to the piece offset `to`.
  void copy_text(std::size_t& copied, std::size_t to, Output& out) const {
    const std::size_t from = copied - p_.base;
    if (to > from) out.append(p_.text.substr(from, to - from));
    if (p_.base + to > copied) copied = p_.base + to;
  }
  std::size_t byte_begin(std::size_t entry) const { return p_.spans[s_[entry].span].byte_begin; }
  std::size_t byte_end(std::size_t item_end) const {
    // The last entry before item_end is a leaf or a group's End; both carry
    // a span whose end is the item's last byte.
    return p_.spans[s_[item_end - 1].span].byte_end;
  }
  std::string indentation(std::size_t byte) const {
    const std::string_view text = p_.text;
    std::size_t line = text.rfind('\n', byte == 0 ? 0 : byte - 1);
    line = (line == std::string_view::npos || byte == 0) ? 0 : line + 1;
    std::string indent;
    for (std::size_t i = line; i < byte && (text[i] == ' ' || text[i] == '\t'); ++i) indent += text[i];
    return indent;
  }

  std::string_view file_;
  Piece& p_;
  const TokenStream& s_;
  OutputForm form_;
  std::vector<Annotated> done_;
  // Made at the first error: a stream costs a locale's setting up, and most
  // pieces have no error.
  std::optional<std::ostringstream> diagnostics_;
};

}  // namespace

int expand_file(std::string_view file_name, SourceReader& reader, OutputForm form, Output& out,
                std::ostream& err) {
  Piece piece;
  SourcePrinter printer;
  std::size_t copied = 0;
  bool ok = true;
  std::size_t min_tokens = SourceReader::kPieceTokens;
  // A piece whose handler runs past its end is lexed again, longer, and
  // whole up to where it stopped (a handler's trees are parsed whole).
  std::size_t keep_to = 0;
  while (!reader.done() && !out.failed()) {
    auto lexed = reader.lex(min_tokens, piece, keep_to);
    if (!lexed) {
      out.flush();
      print_diagnostic(err, file_name, piece.text, piece.text_start, piece.spans[lexed.error().span],
                       lexed.error().message);
      return out.failed() ? 2 : 1;
    }
    if (!*lexed) break;
    PieceExpander expander(file_name, piece, form);
    const PieceStatus status = expander.run();
    if (status == PieceStatus::NeedsMore) {
      min_tokens = piece.tokens.size() * 2;
      keep_to = piece.base + piece.end;
      continue;
    }
    min_tokens = SourceReader::kPieceTokens;
    keep_to = 0;
    if (status == PieceStatus::Failed) {
      out.flush();
      err << expander.diagnostics();
      ok = false;
    }
    // After an error nothing more is printed; the diagnostics go on.
    if (ok) {
      if (form == OutputForm::Tokens) {
        expander.print_tokens(out);
      } else {
        expander.print_source(copied, printer, out);
        out.write_from(kSourceBlock);
      }
    }
    reader.take();
  }
  out.flush();
  if (out.failed() || reader.read_failed()) return 2;
  return ok ? 0 : 1;
}

}  // namespace wembic::tools

#include "tools/source_printer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wembic::tools {
namespace {

bool is_open(const Token& t, Delimiter d) {
  return t.is_group() && t.delimiter == d;
}

// How a punctuation operator sits between its neighbours.
enum class Glue { Around, Before, None, Prefix };

Glue glue_of(std::string_view op, bool unary) {
  if (op.size() == 1) {
    switch (op[0]) {
      case '.':
      case '#':
        return Glue::None;
      case ',':
      case ';':
      case ':':
        return Glue::Before;
      case '!':
      case '&':
      case '*':
      case '-':
        return unary ? Glue::Prefix : Glue::Around;
      default:
        return Glue::Around;
    }
  }
  if (op == "::" || op == "..") return Glue::None;
  if (unary && op == "&&") return Glue::Prefix;
  return Glue::Around;
}

bool is_op(std::string_view op, char c) {
  return op.size() == 1 && op[0] == c;
}

// What the printer looks at in a token besides its text.
std::uint32_t shape_key(const Token& t) {
  return static_cast<std::uint32_t>(t.kind) | static_cast<std::uint32_t>(t.tok) << 8 |
         static_cast<std::uint32_t>(t.delimiter) << 16 | static_cast<std::uint32_t>(t.spacing) << 24 |
         static_cast<std::uint32_t>(t.string_value) << 25;
}

// Whether a text may fill a hole: the printer looks at the last character
// it wrote (a space, a line break) and for `mut` and `const` after `*`.
bool fills_hole(std::string_view text) {
  if (text.empty() || text.back() == ' ' || text.back() == '\n') return false;
  return text != "mut" && text != "const";
}

// A token the printer writes as its text and nothing more, and whose text
// may fill a hole: a plain identifier, or a literal.
bool is_hole(const Token& t) {
  return ((t.kind == TokenKind::Ident && t.tok == Tok::Ident) ||
          (t.kind == TokenKind::Literal && !t.string_value)) &&
         fills_hole(t.text);
}

class Printer {
 public:
  // holes, if given, gets where each hole's text went (see SourcePrinter).
  Printer(const TokenStream& s, std::string_view indent, std::string& out,
          std::vector<SourcePrinter::Hole>* holes)
      : s_(s), base_(indent), out_(out), holes_(holes) {}

  // Prints the trees, then drops the indentation of a trailing empty line.
  // The text is then printed(), still to be appended to out.
  void run(std::size_t begin, std::size_t end) {
    begin_ = begin;
    cap_ = (end - begin) * 8 + 256;
    buf_ = std::make_unique_for_overwrite<char[]>(cap_);
    line_start();
    for (std::size_t i = begin; i < end;) i = token(i);
    drop_spaces();
  }
  std::string_view printed() const { return std::string_view(buf_.get(), len_); }

 private:
  // The text goes to a buffer of the printer's own, checked for room once a
  // token and appended to out_ at the end: a string append per token costs
  // several times the copy.
  void room(std::size_t n) {
    if (len_ + n <= cap_) return;
    cap_ = std::max(cap_ * 2, len_ + n);
    auto grown = std::make_unique_for_overwrite<char[]>(cap_);
    std::memcpy(grown.get(), buf_.get(), len_);
    buf_ = std::move(grown);
  }
  void put(char c) { buf_[len_++] = c; }
  void put(std::string_view text) {
    if (!text.empty()) std::memcpy(buf_.get() + len_, text.data(), text.size());
    len_ += text.size();
  }
  // The last character written, here or in out_ before.
  char last() const { return len_ ? buf_[len_ - 1] : out_.empty() ? '\0' : out_.back(); }
  void drop_spaces() {
    while (len_ > 0 && buf_[len_ - 1] == ' ') --len_;
    if (len_ == 0)
      while (!out_.empty() && out_.back() == ' ') out_.pop_back();
  }

  void line_start() {
    if (fresh_) drop_spaces();  // nothing written on this line yet: just re-indent it
    room(1 + base_.size() + 4 * static_cast<std::size_t>(depth_));
    if (last() != '\0' && last() != '\n') put('\n');
    put(base_);
    for (int i = 0; i < depth_; ++i) put("    ");
    fresh_ = true;
    space_ = false;
  }
  void write(std::string_view text) {
    room(text.size() + 1);
    if (space_ && !fresh_) put(' ');
    put(text);
    fresh_ = false;
    space_ = true;
  }
  // A delimiter's character; nothing for an invisible group's '\0'.
  void write_char(char c) { write(std::string_view(&c, c ? 1 : 0)); }

  // Prints the token at i (a whole operator for punctuation); returns the
  // index after it.
  std::size_t token(std::size_t i) {
    const Token& t = s_[i];
    switch (t.kind) {
      case TokenKind::Ident:
        if (prev_generic_close_) space_ = true;
        write(t.text);
        note_hole(i);
        after_word(t);
        return i + 1;
      case TokenKind::Literal:
        write(t.text);
        note_hole(i);
        prev_ = Prev::Word;
        return i + 1;
      case TokenKind::Punct:
        return punct(i);
      case TokenKind::Group:
        return group(i);
      case TokenKind::End:
        return i + 1;
    }
    return i + 1;
  }

  // Just after the token at i is written.
  void note_hole(std::size_t i) {
    const Token& t = s_[i];
    if (holes_ && is_hole(t))
      holes_->push_back({static_cast<std::uint32_t>(i - begin_), len_ - t.text.size()});
  }

  void after_word(const Token& t) {
    switch (t.tok) {
      case Tok::If:
      case Tok::Let:
      case Tok::Return:
      case Tok::In:
      case Tok::Mut:
      case Tok::Unsafe:
      case Tok::Fn:
      case Tok::Pub:
      case Tok::Static:
      case Tok::Else:
        prev_ = Prev::Keyword;
        break;
      default:
        prev_ = Prev::Word;
    }
    prev_generic_close_ = false;
  }

  std::size_t punct(std::size_t i) {
    // The operator's characters: the run of joint punctuation (most often
    // one character, whose text is the operator).
    std::size_t j = i;
    std::string_view op = s_[i].text.substr(0, 1);
    if (s_[i].spacing == Spacing::Joint) {
      run_.clear();
      while (j < s_.size() && s_[j].is_punct()) {
        run_ += s_[j].punct();
        if (s_[j].spacing != Spacing::Joint) break;
        ++j;
      }
      op = run_;
    }
    const bool unary = prev_ != Prev::Word && prev_ != Prev::Close;
    if (is_op(op, '<') && prev_ == Prev::Word) {  // generic arguments: Vec<u8>
      ++generics_;
      space_ = false;
      write(op);
      space_ = false;
    } else if (is_op(op, '>') && generics_ > 0) {
      --generics_;
      space_ = false;
      write(op);
      prev_generic_close_ = true;
      prev_ = Prev::Close;
      return j + 1;
    } else if (is_op(op, '!') && prev_ == Prev::Word) {  // a macro call: name!
      space_ = false;
      write(op);
      space_ = false;
      prev_ = Prev::Macro;
      return j + 1;
    } else if (is_op(op, '*') && j + 1 < s_.size() &&
               (s_[j + 1].is_ident("mut") || s_[j + 1].is_ident("const"))) {
      write(op);
      space_ = false;
    } else {
      switch (glue_of(op, unary)) {
        case Glue::None:
          space_ = false;
          write(op);
          space_ = false;
          break;
        case Glue::Before:
          space_ = false;
          write(op);
          break;
        case Glue::Prefix:
          write(op);
          space_ = false;
          break;
        case Glue::Around:
          write(op);
          break;
      }
    }
    prev_ = Prev::Op;
    if (is_op(op, '#')) prev_ = Prev::Attr;
    if (is_op(op, ';') && (open_.empty() || in_block())) line_start();
    return j + 1;
  }

  bool in_block() const { return !open_.empty() && open_.back() == Delimiter::Brace; }

  std::size_t group(std::size_t i) {
    const Token& t = s_[i];
    const std::size_t end = i + t.offset;
    if (is_open(t, Delimiter::Brace)) return brace(i, end);
    const bool tight =
        prev_ == Prev::Word || prev_ == Prev::Close || prev_ == Prev::Macro || prev_ == Prev::Attr;
    if (tight) space_ = false;
    write_char(open_char(t.delimiter));
    space_ = false;
    open_.push_back(t.delimiter);
    prev_ = Prev::Op;
    for (std::size_t k = i + 1; k < end;) k = token(k);
    open_.pop_back();
    space_ = false;
    write_char(close_char(t.delimiter));
    prev_ = Prev::Close;
    const bool attribute = t.delimiter == Delimiter::Bracket && prev_attr_pending(i);
    if (attribute && (open_.empty() || in_block())) line_start();
    return end + 1;
  }

  bool prev_attr_pending(std::size_t i) const { return i > 0 && s_[i - 1].is_punct('#'); }

  std::size_t brace(std::size_t i, std::size_t end) {
    if (i + 1 == end) {
      write("{}");
      prev_ = Prev::Close;
      return end + 1;
    }
    write("{");
    open_.push_back(Delimiter::Brace);
    ++depth_;
    line_start();
    prev_ = Prev::Op;
    for (std::size_t k = i + 1; k < end;) k = token(k);
    --depth_;
    open_.pop_back();
    line_start();
    write("}");
    prev_ = Prev::Close;
    if (open_.empty() || in_block()) line_start();
    return end + 1;
  }

  enum class Prev { Op, Word, Keyword, Close, Macro, Attr };

  const TokenStream& s_;
  std::string_view base_;
  std::string& out_;
  std::vector<SourcePrinter::Hole>* holes_;
  std::size_t begin_ = 0;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
  int depth_ = 0;
  int generics_ = 0;
  bool fresh_ = true;
  bool space_ = false;
  bool prev_generic_close_ = false;
  Prev prev_ = Prev::Op;
  std::vector<Delimiter> open_;
  std::string run_;  // the operator at hand, reused from one to the next
};

// Whether a layout may stand for the printing of [begin, end): the printer
// looks back at the token before a bracket group (an attribute's `#`), ahead
// past the end (an operator's characters, `*` before `mut`) and at what out
// ends with, so a layout is only made and used where none of these can
// differ: the trees run to the stream's end, no `#` stands before them, and
// out ends a line.
bool layout_applies(const TokenStream& stream, std::size_t begin, std::size_t end, const std::string& out) {
  return begin < end && end == stream.size() && (begin == 0 || !stream[begin - 1].is_punct('#')) &&
         !out.empty() && out.back() == '\n';
}

// A printed text ends its line.
void end_line(std::string& out) {
  if (!out.empty() && out.back() != '\n') out += '\n';
}

}  // namespace

const SourcePrinter::Layout* SourcePrinter::find_shape(const Named& named, std::size_t n,
                                                       const std::string& indent, const WrittenShape& shape) {
  for (const Layout& layout : layouts_) {
    if (layout.shape != shape.id || layout.size != n || layout.indent != indent) continue;
    differing_.clear();
    bool fits = true;
    for (std::uint32_t k = 0; k < shape.name_count && fits; ++k)
      fits = named[k] && name_fits(layout.names[k], *named[k]);
    if (!fits) continue;
    std::sort(differing_.begin(), differing_.end(),
              [](const Name* a, const Name* b) { return a->at < b->at; });
    return &layout;
  }
  return nullptr;
}

bool SourcePrinter::name_fits(const Name& name, const Token& t) {
  if (shape_key(t) != name.key) return false;
  if (t.text == name.text) return true;
  if (!name.hole || !fills_hole(t.text)) return false;
  differing_.push_back(&name);
  return true;
}

void SourcePrinter::fill(const Layout& layout, const Named& named, std::string& out) const {
  const std::string_view text = layout.text;
  std::size_t from = 0;
  for (const Name* name : differing_) {
    out.append(text.substr(from, name->at - from));
    out.append(named[name - layout.names]->text);
    from = name->at + name->text.size();
  }
  out.append(text.substr(from));
}

void SourcePrinter::remember(const Token* tokens, std::size_t n, const std::string& indent,
                             std::string_view printed, const std::vector<Hole>& holes,
                             const WrittenShape& shape) {
  Layout layout;
  layout.shape = shape.id;
  layout.size = n;
  layout.indent = indent;
  layout.text = printed;
  for (std::uint32_t k = 0; k < shape.name_count; ++k) {
    const std::uint32_t token = shape.names[k];
    if (token >= n) return;  // no layout: no name could fit it
    Name& name = layout.names[k];
    name.token = token;
    name.key = shape_key(tokens[token]);
    name.text = tokens[token].text;
    const auto hole =
        std::find_if(holes.begin(), holes.end(), [&](const Hole& h) { return h.token == token; });
    name.hole = hole != holes.end();
    if (name.hole) name.at = hole->at;
  }
  // A few shapes recur (the argument and result kinds, an init flag or
  // none, an indentation or two); past that many, the oldest make room.
  constexpr std::size_t kLayouts = 32;
  if (layouts_.size() < kLayouts) {
    layouts_.push_back(std::move(layout));
  } else {
    layouts_[next_evicted_] = std::move(layout);
    next_evicted_ = (next_evicted_ + 1) % kLayouts;
  }
}

void SourcePrinter::print(const TokenStream& stream, std::size_t begin, std::size_t end,
                          const std::string& indent, std::string& out, const WrittenShape* shape) {
  const bool shaped = shape && shape->id != WrittenShape::kNone && layout_applies(stream, begin, end, out);
  const Token* tokens = stream.entries().data() + begin;
  Named named = {};
  for (std::uint32_t k = 0; shaped && k < shape->name_count; ++k)
    if (shape->names[k] < end - begin) named[k] = tokens + shape->names[k];
  if (const Layout* layout = shaped ? find_shape(named, end - begin, indent, *shape) : nullptr) {
    fill(*layout, named, out);
    end_line(out);
    return;
  }
  std::vector<Hole> holes;
  Printer printer(stream, indent, out, shaped ? &holes : nullptr);
  printer.run(begin, end);
  out.append(printer.printed());
  end_line(out);
  if (shaped) remember(tokens, end - begin, indent, printer.printed(), holes, *shape);
}

bool SourcePrinter::print_names(const TokenStream& names, const std::string& indent, std::string& out,
                                const WrittenShape& shape) {
  // The written items are the whole stream they would come in.
  if (shape.id == WrittenShape::kNone || shape.size == 0 || names.size() != shape.name_count || out.empty() ||
      out.back() != '\n')
    return false;
  Named named = {};
  for (std::uint32_t k = 0; k < shape.name_count; ++k) named[k] = &names[k];
  const Layout* layout = find_shape(named, shape.size, indent, shape);
  if (!layout) return false;
  fill(*layout, named, out);
  end_line(out);
  return true;
}

}  // namespace wembic::tools

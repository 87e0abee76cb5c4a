#include "tools/source_printer.h"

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
  if (op == "::" || op == "." || op == ".." || op == "#") return Glue::None;
  if (op == "," || op == ";" || op == ":") return Glue::Before;
  if (unary && (op == "!" || op == "&" || op == "*" || op == "-" || op == "&&")) return Glue::Prefix;
  return Glue::Around;
}

class Printer {
 public:
  Printer(const TokenStream& s, std::string indent, std::string& out)
      : s_(s), base_(std::move(indent)), out_(out) {}

  void run(std::size_t begin, std::size_t end) {
    line_start();
    for (std::size_t i = begin; i < end;) i = token(i);
  }

 private:
  void line_start() {
    if (fresh_) {  // nothing written on this line yet: just re-indent it
      while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    }
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    out_ += base_;
    for (int i = 0; i < depth_; ++i) out_ += "    ";
    fresh_ = true;
    space_ = false;
  }
  void write(std::string_view text) {
    if (space_ && !fresh_) out_ += ' ';
    out_ += text;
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
        after_word(t);
        return i + 1;
      case TokenKind::Literal:
        write(t.text);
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
    // The operator's characters: the run of joint punctuation.
    run_.clear();
    std::size_t j = i;
    while (j < s_.size() && s_[j].is_punct()) {
      run_ += s_[j].punct();
      if (s_[j].spacing != Spacing::Joint) break;
      ++j;
    }
    const std::string_view op = run_;
    const bool unary = prev_ != Prev::Word && prev_ != Prev::Close;
    if (op == "<" && prev_ == Prev::Word) {  // generic arguments: Vec<u8>
      ++generics_;
      space_ = false;
      write(op);
      space_ = false;
    } else if (op == ">" && generics_ > 0) {
      --generics_;
      space_ = false;
      write(op);
      prev_generic_close_ = true;
      prev_ = Prev::Close;
      return j + 1;
    } else if (op == "!" && prev_ == Prev::Word) {  // a macro call: name!
      space_ = false;
      write(op);
      space_ = false;
      prev_ = Prev::Macro;
      return j + 1;
    } else if (op == "*" && j + 1 < s_.size() && (s_[j + 1].is_ident("mut") || s_[j + 1].is_ident("const"))) {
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
    if (op == "#") prev_ = Prev::Attr;
    if (op == ";" && (open_.empty() || in_block())) line_start();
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
  std::string base_;
  std::string& out_;
  int depth_ = 0;
  int generics_ = 0;
  bool fresh_ = true;
  bool space_ = false;
  bool prev_generic_close_ = false;
  Prev prev_ = Prev::Op;
  std::vector<Delimiter> open_;
  std::string run_;  // the operator at hand, reused from one to the next
};

}  // namespace

void print_source(const TokenStream& stream, std::size_t begin, std::size_t end, const std::string& indent,
                  std::string& out) {
  Printer(stream, indent, out).run(begin, end);
  // Drop the indentation of a trailing empty line.
  while (!out.empty() && (out.back() == ' ')) out.pop_back();
  if (!out.empty() && out.back() != '\n') out += '\n';
}

}  // namespace wembic::tools

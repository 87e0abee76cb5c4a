#include "tools/source_reader.h"

#include <algorithm>
#include <cstring>

namespace wembic::tools {
namespace {

// The first read; a piece that needs more text reads as much again as is
// held, so a long piece costs few reads (the lexer goes on where it stopped).
constexpr std::size_t kFirstRead = 256 * 1024;
// Text before the current line is dropped once it is at least this much and
// at least half of what is held.
constexpr std::size_t kDropAtLeast = 64 * 1024;

// The first line feed in [p, end), or null.
const char* next_newline(const char* p, const char* end) {
  return p < end ? static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))
                 : nullptr;
}

}  // namespace

bool SourceReader::read_more(std::size_t bytes) {
  const std::size_t old = text_.size();
  text_.resize(old + bytes);
  const std::size_t got = std::fread(text_.data() + old, 1, bytes, in_);
  text_.resize(old + got);
  if (got < bytes) {
    eof_ = true;
    if (std::ferror(in_)) read_failed_ = true;
  }
  return !read_failed_;
}

Result<bool> SourceReader::lex(std::size_t min_tokens, Piece& piece) {
  if (!started_) {
    started_ = true;
    if (!read_more(kFirstRead)) return false;
  }
  piece.spans = SpanTable();
  LexOptions options;
  // A byte order mark and a shebang line can only open the file.
  options.source_file = base_ == 0 && from_ == 0;
  PieceLexer lexer(from_, min_tokens, piece.spans, options);
  // A piece that runs into the end of what is held may go on in what is
  // not read yet, and so may an error there: the lexer says so, and goes
  // on where it stopped once more is read.
  PieceLexer::Status status;
  while ((status = lexer.lex(text_, eof_)) == PieceLexer::Status::NeedsMore) {
    if (!read_more(std::max(kFirstRead, text_.size()))) return false;
  }
  const bool lexed = status == PieceLexer::Status::Done;
  piece.text = text_;
  piece.end = lexed ? lexer.end() : text_.size();
  piece.text_start = position(0, text_line_);
  piece.line_start = position(from_line_start_, from_line_);
  piece.base = base_;
  piece.last = eof_ && piece.end == text_.size();
  if (!lexed) return lexer.error();
  piece.tokens = lexer.take();
  next_ = piece.end;
  return true;
}

TextPosition SourceReader::position(std::size_t offset, std::uint32_t line) const {
  if (base_ == 0 && offset == 0 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) offset = 3;
  return TextPosition{offset, line, 1};
}

void SourceReader::take() {
  // Each byte is looked at once here, so lines are counted in linear time.
  const char* const data = text_.data();
  for (const char* p = data + from_; (p = next_newline(p, data + next_)) != nullptr; ++p) {
    ++from_line_;
    from_line_start_ = static_cast<std::size_t>(p - data) + 1;
  }
  from_ = next_;
  compact();
}

void SourceReader::compact() {
  const std::size_t cut = from_line_start_;
  if (cut < kDropAtLeast || cut * 2 < text_.size()) return;
  // The cut is at the start of from_'s line, whose number is known.
  text_line_ = from_line_;
  text_.erase(0, cut);
  base_ += cut;
  from_ -= cut;
  from_line_start_ = 0;
}

}  // namespace wembic::tools

#include "tools/source_reader.h"

#include <algorithm>

namespace wembic::tools {
namespace {

// The first read; a piece that needs more text reads as much again as is
// held, so each byte is lexed a bounded number of times.
constexpr std::size_t kFirstRead = 256 * 1024;
// Text before the current line is dropped once it is at least this much and
// at least half of what is held.
constexpr std::size_t kDropAtLeast = 64 * 1024;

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
  for (;;) {
    piece.spans = SpanTable();
    LexOptions options;
    // A byte order mark and a shebang line can only open the file.
    options.source_file = base_ == 0 && from_.offset == 0;
    TextPosition to;
    auto lexed = lex_piece(text_, from_, min_tokens, piece.spans, to, options);
    // A piece that runs into the end of what is held may go on in what is
    // not read yet, and so may an error there.
    const bool whole = eof_ || (lexed && to.offset < text_.size());
    if (!whole) {
      if (!read_more(std::max(kFirstRead, text_.size()))) return false;
      continue;
    }
    piece.text = text_;
    piece.from = from_;
    // Columns of the first line count from after a byte order mark.
    if (options.source_file && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) piece.from.offset = 3;
    piece.base = base_;
    piece.end = lexed ? to.offset : text_.size();
    piece.last = eof_ && piece.end == text_.size();
    if (!lexed) return lexed.take_error();
    piece.tokens = std::move(*lexed);
    next_ = to;
    return true;
  }
}

void SourceReader::take() {
  from_ = next_;
  compact();
}

void SourceReader::compact() {
  if (from_.offset < kDropAtLeast || from_.offset * 2 < text_.size()) return;
  const std::size_t newline = text_.rfind('\n', from_.offset - 1);
  if (newline == std::string::npos) return;
  const std::size_t cut = newline + 1;
  text_.erase(0, cut);
  base_ += cut;
  from_.offset -= cut;
}

}  // namespace wembic::tools

#include "tools/source_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace wembic::tools {
namespace {

// The first read; a piece that needs more text reads as much again as is
// held, so a long piece costs few reads (the lexer goes on where it stopped).
constexpr std::size_t kFirstRead = 256 * 1024;
// Text before the current line is dropped once it is at least this much and
// at least half of what is held.
constexpr std::size_t kDropAtLeast = 64 * 1024;

// The line feeds in [p, end). A block of 64 bytes has a fixed count of
// steps and a one-byte sum, which compilers turn into vector compares.
std::size_t count_newlines(const char* p, const char* end) {
  std::size_t n = 0;
  for (; end - p >= 64; p += 64) {
    unsigned char in_block = 0;
    for (int i = 0; i < 64; ++i) in_block += p[i] == '\n';
    n += in_block;
  }
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

}  // namespace

ReadBuffer::~ReadBuffer() {
  std::free(data_);
}

char* ReadBuffer::room(std::size_t n) {
  if (capacity_ - size_ < n) {
    const std::size_t capacity = size_ + n > capacity_ * 2 ? size_ + n : capacity_ * 2;
    void* grown = std::realloc(data_, capacity);
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  return data_ + size_;
}

void ReadBuffer::drop_front(std::size_t n) {
  std::memmove(data_, data_ + n, size_ - n);
  size_ -= n;
}

bool SourceReader::read_more(std::size_t bytes) {
  errno = 0;
  const std::size_t got = std::fread(text_.room(bytes), 1, bytes, in_);
  text_.grow(got);
  if (got < bytes) {
    eof_ = true;
    if (std::ferror(in_)) read_error_ = errno ? errno : EIO;
  }
  return !read_failed();
}

Result<bool> SourceReader::lex(std::size_t min_tokens, Piece& piece) {
  if (!started_) {
    started_ = true;
    if (!read_more(kFirstRead)) return false;
  }
  // The piece before is done with: its token and span arrays are reused, so
  // that piece after piece lexes into memory touched already.
  piece.spans.clear();
  LexOptions options;
  // A byte order mark and a shebang line can only open the file.
  options.source_file = base_ == 0 && from_ == 0;
  PieceLexer lexer(from_, min_tokens, piece.spans, options);
  lexer.reuse(std::move(piece.tokens));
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
  if (base_ == 0 && offset == 0 && std::string_view(text_).substr(0, 3) == "\xEF\xBB\xBF") offset = 3;
  return TextPosition{offset, line, 1};
}

void SourceReader::take() {
  // Each byte is looked at once here, so lines are counted in linear time.
  const char* const data = text_.data();
  from_line_ += static_cast<std::uint32_t>(count_newlines(data + from_, data + next_));
  for (std::size_t i = next_; i > from_; --i) {
    if (data[i - 1] == '\n') {
      from_line_start_ = i;
      break;
    }
  }
  from_ = next_;
  compact();
}

void SourceReader::compact() {
  const std::size_t cut = from_line_start_;
  if (cut < kDropAtLeast || cut * 2 < text_.size()) return;
  // The cut is at the start of from_'s line, whose number is known.
  text_line_ = from_line_;
  text_.drop_front(cut);
  base_ += cut;
  from_ -= cut;
  from_line_start_ = 0;
}

}  // namespace wembic::tools

// Reads a Rust source file piece by piece: each piece is lexed from the text
// read so far and holds whole top-level trees, so a tool can print what it
// makes of one piece before it reads the next, and holds only the text and
// tokens of the piece at hand.
#pragma once

#include <cstdio>
#include <string_view>

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"
#include "lexer/lexer.h"
#include "tools/token_lines.h"

namespace wembic::tools {

struct Piece {
  // The text held now; spans and the offsets below index into it. It starts
  // at a line start.
  std::string_view text;
  // Where the piece stops; it starts where the one before stopped.
  std::size_t end = 0;
  // The start of text and the start of the line where the piece starts, with
  // their line numbers: what a LineIndex counts from (columns on the file's
  // first line count from after a byte order mark).
  TextPosition text_start;
  TextPosition line_start;
  // Absolute offset in the file of text[0].
  std::size_t base = 0;
  // The piece reaches the end of the file.
  bool last = false;
  TokenStream tokens;
  SpanTable spans;
};

// The text a reader holds: grown for each read without clearing the room
// the read fills, and dropped from its front. It grows in place where it
// can (a large block is remapped, not copied), so that a long token held
// whole, such as a comment, costs its own size and not twice as much while
// the text moves.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer();
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  operator std::string_view() const { return std::string_view(data_, size_); }  // NOLINT
  // Room for n bytes past the end, to be filled and then taken by grow().
  // Throws std::bad_alloc when there is no memory for it.
  char* room(std::size_t n);
  void grow(std::size_t n) { size_ += n; }
  void drop_front(std::size_t n);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class SourceReader {
 public:
  // Entries a piece holds at least (fewer at the end of the file). Small
  // pieces keep the token and span arrays small enough to be reused from
  // piece to piece instead of touched fresh; the peak on a file of real
  // code is then the program's own.
  static constexpr std::size_t kPieceTokens = 4096;

  explicit SourceReader(std::FILE* in) : in_(in) {}

  // Whether every piece has been taken.
  bool done() const { return started_ && eof_ && from_ >= text_.size(); }
  bool read_failed() const { return read_error_ != 0; }
  // The system's reason for a failed read (errno).
  int read_error() const { return read_error_; }

  // Lexes the piece that starts where the last taken one stopped, with at
  // least min_tokens entries, reading more of the file as it needs. On a lex
  // error (found with the file read to its end) the error's span is in
  // piece.spans. Views stay valid until the next call.
  Result<bool> lex(std::size_t min_tokens, Piece& piece);
  // Moves on past the piece last lexed.
  void take();

 private:
  // Reads at least `bytes` more (fewer at the end); false on a read error.
  bool read_more(std::size_t bytes);
  // Drops the text before the line that holds from_, once it is most of
  // what is held.
  void compact();
  // Where a line starts, at offset of text_ (past a byte order mark).
  TextPosition position(std::size_t offset, std::uint32_t line) const;

  std::FILE* in_;
  ReadBuffer text_;
  std::size_t base_ = 0;             // absolute offset of text_[0]
  std::uint32_t text_line_ = 1;      // the line text_ starts
  std::size_t from_ = 0;             // in text_, where the next piece starts
  std::size_t from_line_start_ = 0;  // the start of its line
  std::uint32_t from_line_ = 1;      // and its number
  std::size_t next_ = 0;             // where the piece last lexed stopped
  bool started_ = false;
  bool eof_ = false;
  int read_error_ = 0;
};

}  // namespace wembic::tools

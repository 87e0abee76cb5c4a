// Reads a Rust source file piece by piece: each piece is lexed from the text
// read so far and holds whole trees, so a tool can print what it makes of
// one piece before it reads the next, and holds only the text and tokens of
// the piece at hand. A group too long to hold whole (a large module, a long
// table) is read piece by piece too: a piece may stop before its opening
// delimiter, the pieces after it lie inside it, and one stops at its
// closing delimiter.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"
#include "host/span.h"
#include "host/token.h"
#include "lexer/lexer.h"
#include "tools/output.h"
#include "tools/token_lines.h"

namespace wembic::tools {

// What a piece stops at, besides its own tokens.
enum class Edge {
  None,    // after a whole tree, or the end of the file
  Cut,     // after a token, the trees around it going on past it
  Opens,   // the opening delimiter of a group held open
  Closes,  // the closing delimiter of the group it lies in
};

struct Piece {
  // The text held now; spans and the offsets below index into it. It starts
  // at a line start.
  std::string_view text;
  // Where the piece stops (past the delimiter at an edge); it starts where
  // the one before stopped.
  std::size_t end = 0;
  // The start of text and of the piece, with their lines and columns: what
  // a LineIndex counts from (columns on the file's first line count from
  // after a byte order mark).
  TextPosition text_start;
  TextPosition start;
  // Absolute offset in the file of text[0].
  std::size_t base = 0;
  // Nothing follows the piece in the trees it lies in: it reaches the end
  // of the file, or the end of the group it lies in.
  bool last = false;
  Edge edge = Edge::None;
  std::size_t edge_at = 0;  // Opens, Closes: the delimiter's offset in text
  Delimiter edge_delimiter = Delimiter::None;
  TokenStream tokens;
  SpanTable spans;
};

// Appends the line of the piece's edge delimiter, if it has one, in the form
// of append_token_line.
void append_edge_line(Output& out, const Piece& piece, const LineIndex& lines);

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
  // Text a piece holds at least before it may stop early: a piece of that
  // much dense code costs about 40 times as much in tokens and spans.
  static constexpr std::size_t kCutBytes = 128 * 1024;
  // Entries a piece holds at least (fewer at the end of the file or of a
  // group, or at an edge). Small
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
  // least min_tokens entries, reading more of the file as it needs; once it
  // holds kCutBytes of text it may stop early (an edge), though not at or
  // before the absolute offset keep_to (a caller that needs the trees there
  // whole). On a lex error (found with the file read to its end) the
  // error's span is in piece.spans. Views stay valid until the next call.
  Result<bool> lex(std::size_t min_tokens, Piece& piece, std::size_t keep_to = 0);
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
  Result<bool> lex_once(std::size_t min_tokens, Piece& piece, std::size_t keep_to);
  // Lexes on, reading as the piece needs, until it ends or is cut (cut;
  // opens: before a group); false on a read error.
  bool lex_reading(PieceLexer& lexer, std::size_t keep_to, PieceLexer::Status& status, bool& cut,
                   bool& opens);
  // Moves a cut made after attributes to before them.
  static void keep_attributes_whole(Piece& piece);
  // Where the `#` or `#!` that ends s starts, or s.size().
  static std::size_t hash_start(const TokenStream& s);
  // Where the attributes that end s start (and such a `#` or `#!` after
  // them), or s.size().
  static std::size_t attribute_start(const TokenStream& s);
  // Whether the piece lexer, wanting more text, should stop the piece now.
  bool should_cut(const PieceLexer& lexer, std::size_t keep_to) const;
  // The edge of a piece lexed: cut (where a group opens or not), or not.
  void set_edge(Piece& piece, const PieceLexer& lexer, bool cut, bool opens);
  // After a piece that opens a group: the group, held open.
  void open_group(std::size_t at, Delimiter delimiter);
  // Copies the lines of the groups held open that start before cut, whose
  // text is to be dropped.
  void keep_lines(std::size_t cut);
  // The error of a file that ends inside a group held open.
  ExpansionError unclosed(Piece& piece) const;

  // A group held open: its opening delimiter, and the line that holds it,
  // for the error of a file that ends before it closes. The line's text is
  // copied only when the reader drops it, into lines_ (shared by the groups
  // that open on one line). 24 bytes, for a deep nest of long groups.
  static constexpr std::uint32_t kNotCopied = UINT32_MAX;
  struct OpenGroup {
    std::uint64_t line_start;  // absolute
    std::uint32_t line;
    std::uint32_t column_offset;  // of the delimiter, in the line's text
    std::uint32_t text;           // in lines_, or kNotCopied
    Delimiter delimiter;
  };

  std::FILE* in_;
  ReadBuffer text_;
  std::size_t base_ = 0;             // absolute offset of text_[0]
  std::uint32_t text_line_ = 1;      // the line text_ starts
  std::size_t from_ = 0;             // in text_, where the next piece starts
  std::size_t from_line_start_ = 0;  // the start of its line
  std::uint32_t from_line_ = 1;      // and its number
  std::uint32_t from_column_ = 1;    // from_'s column
  std::size_t next_ = 0;             // where the piece last lexed stopped
  Edge edge_ = Edge::None;           // and its edge
  std::size_t edge_at_ = 0;
  Delimiter edge_delimiter_ = Delimiter::None;
  std::vector<OpenGroup> groups_;
  std::size_t copied_ = 0;  // groups_ whose line is copied
  std::vector<std::string> lines_;
  // The opening delimiters of the groups open where the last cut was made,
  // outermost first, and those still to be opened after the one opened
  // last (absolute offsets, the next last).
  std::vector<std::size_t> cut_open_;
  std::vector<std::size_t> pending_;
  bool was_cut_ = false;  // the piece last lexed was cut short
  bool started_ = false;
  bool eof_ = false;
  int read_error_ = 0;
};

}  // namespace wembic::tools

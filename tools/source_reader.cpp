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

Result<bool> SourceReader::lex(std::size_t min_tokens, Piece& piece, std::size_t keep_to) {
  for (;;) {
    Result<bool> lexed = lex_once(min_tokens, piece, keep_to);
    if (!lexed || !*lexed || piece.edge != Edge::Opens || hash_start(piece.tokens) == piece.tokens.size())
      return lexed;
    // The group is an attribute's: an item's attributes go in one piece
    // with it, so the piece is lexed again, past that group.
    keep_to = base_ + piece.edge_at;
    pending_.clear();
  }
}

std::size_t SourceReader::hash_start(const TokenStream& s) {
  const std::size_t n = s.size();
  if (n >= 1 && s[n - 1].is_punct('#')) return n - 1;
  if (n >= 2 && s[n - 1].is_punct('!') && s[n - 2].is_punct('#')) return n - 2;
  return n;
}

std::size_t SourceReader::attribute_start(const TokenStream& s) {
  const auto punct = [&](std::size_t i, char c) { return s[i].is_punct(c); };
  std::size_t run = hash_start(s);
  while (run > 0 && s[run - 1].is_end() && s[run - 1].delimiter == Delimiter::Bracket) {
    std::size_t k = run - 1 - s[run - 1].offset;
    if (k > 0 && punct(k - 1, '!')) --k;
    if (k == 0 || !punct(k - 1, '#')) break;
    run = k - 1;
  }
  return run;
}

Result<bool> SourceReader::lex_once(std::size_t min_tokens, Piece& piece, std::size_t keep_to) {
  if (!started_) {
    started_ = true;
    if (!read_more(kFirstRead)) return false;
  }
  // The piece before is done with: its token and span arrays are reused, so
  // that piece after piece lexes into memory touched already; those of a
  // long one (a handler, a piece cut short) are let go, since the pieces
  // after it are most likely short.
  if (was_cut_ || piece.tokens.size() > 16 * kPieceTokens) {
    piece.tokens = TokenStream();
    piece.spans = SpanTable();
  }
  piece.spans.clear();
  LexOptions options;
  // A byte order mark and a shebang line can only open the file.
  options.source_file = base_ == 0 && from_ == 0;
  if (!groups_.empty()) {
    options.inside_group = true;
    options.group = groups_.back().delimiter;
  }
  PieceLexer lexer(from_, min_tokens, piece.spans, options);
  lexer.reuse(std::move(piece.tokens));
  // Groups found open inside the one opened last were lexed up to their
  // opening delimiters once: a piece goes up to the next of them (the text
  // lexes alike whether it stops there or goes on with the delimiter), so
  // that a deep nest costs a piece a level, not a lexing of all it holds.
  if (!pending_.empty() && pending_.back() <= keep_to) pending_.clear();
  const std::size_t stop = pending_.empty() ? SIZE_MAX : pending_.back() - base_;
  bool cut = false, opens = false;
  PieceLexer::Status status;
  if (stop != SIZE_MAX) {
    status = lexer.lex(std::string_view(text_.data(), stop), true);
    opens = cut = status == PieceLexer::Status::Done && lexer.end() == stop;
  } else if (!lex_reading(lexer, keep_to, status, cut, opens)) {
    return false;
  }
  was_cut_ = cut && stop == SIZE_MAX;
  const bool lexed = status == PieceLexer::Status::Done;
  piece.text = text_;
  piece.end = lexed ? lexer.end() : text_.size();
  piece.text_start = position(0, text_line_);
  piece.start = from_ == 0 ? position(0, from_line_) : TextPosition{from_, from_line_, from_column_};
  piece.base = base_;
  piece.last = eof_ && piece.end == text_.size();
  if (!lexed) return lexer.error();
  set_edge(piece, lexer, cut, opens);
  if (piece.last && piece.edge == Edge::None && !groups_.empty()) return unclosed(piece);
  piece.tokens = lexer.take();
  if (piece.edge == Edge::Cut) keep_attributes_whole(piece);
  next_ = piece.end;
  return true;
}

bool SourceReader::lex_reading(PieceLexer& lexer, std::size_t keep_to, PieceLexer::Status& status, bool& cut,
                               bool& opens) {
  // A piece that runs into the end of what is held may go on in what is
  // not read yet, and so may an error there: the lexer says so, and goes
  // on where it stopped once more is read.
  while ((status = lexer.lex(text_, eof_)) == PieceLexer::Status::NeedsMore) {
    if ((cut = should_cut(lexer, keep_to))) {
      lexer.cut_point(opens);
      status = lexer.cut(cut_open_);
      return true;
    }
    if (!read_more(std::max(kFirstRead, text_.size() - from_))) return false;
  }
  return true;
}

void SourceReader::keep_attributes_whole(Piece& piece) {
  // An item's attributes go in one piece with it: a cut after some of them
  // is made before them (unless they are all the piece holds).
  const std::size_t run = attribute_start(piece.tokens);
  if (run > 0 && run < piece.tokens.size()) {
    piece.end = piece.spans[piece.tokens[run].span].byte_begin;
    piece.tokens.truncate(run);
  }
}

bool SourceReader::should_cut(const PieceLexer& lexer, std::size_t keep_to) const {
  if (text_.size() - from_ < kCutBytes) return false;
  bool opens = false;
  const std::size_t at = lexer.cut_point(opens);
  // A lexer that stopped where the piece starts, with no group to go into,
  // is held up by an error, which it reports once the file is read.
  return (opens || at > from_) && base_ + at > keep_to;
}

void SourceReader::set_edge(Piece& piece, const PieceLexer& lexer, bool cut, bool opens) {
  piece.edge = cut ? (opens ? Edge::Opens : Edge::Cut) : lexer.at_group_end() ? Edge::Closes : Edge::None;
  if (piece.edge == Edge::Opens || piece.edge == Edge::Closes) {
    piece.edge_at = piece.end;
    piece.edge_delimiter = delimiter_for_char(text_.data()[piece.end]);
    piece.end += 1;
  }
  piece.last = piece.edge == Edge::Closes || (piece.edge == Edge::None && piece.last);
  edge_ = piece.edge;
  edge_at_ = piece.edge_at;
  edge_delimiter_ = piece.edge_delimiter;
}

void SourceReader::open_group(std::size_t at, Delimiter delimiter) {
  // The group opens on the line from_ is on (just past its delimiter).
  groups_.push_back({base_ + from_line_start_, from_line_, static_cast<std::uint32_t>(at - from_line_start_),
                     kNotCopied, delimiter});
}

void SourceReader::keep_lines(std::size_t cut) {
  // The groups' lines start in stack order, and those copied come first.
  for (; copied_ < groups_.size() && groups_[copied_].line_start < base_ + cut; ++copied_) {
    OpenGroup& group = groups_[copied_];
    if (copied_ > 0 && groups_[copied_ - 1].line_start == group.line_start) {
      group.text = groups_[copied_ - 1].text;
      continue;
    }
    // The line ends before the cut, at the start of a later line.
    const std::string_view held = text_;
    const std::size_t begin = group.line_start - base_;
    const std::size_t end = held.find('\n', begin + group.column_offset);
    group.text = static_cast<std::uint32_t>(lines_.size());
    lines_.emplace_back(held.substr(begin, end - begin));
  }
}

ExpansionError SourceReader::unclosed(Piece& piece) const {
  const OpenGroup& group = groups_.back();
  // The lexer's own message for a delimiter it never sees closed.
  const char open = open_char(group.delimiter);
  SpanTable spans;
  ExpansionError error = wembic::lex(std::string_view(&open, 1), spans).take_error();
  // The group's line, if no longer held, was kept when it was dropped.
  if (group.text != kNotCopied) {
    piece.text = lines_[group.text];
  } else {
    const std::string_view held = text_;
    const std::size_t begin = group.line_start - base_;
    piece.text = held.substr(begin, std::min(held.find('\n', begin), held.size()) - begin);
  }
  const bool bom = group.line_start == 0 && piece.text.substr(0, 3) == "\xEF\xBB\xBF";
  piece.text_start = TextPosition{bom ? 3u : 0u, group.line, 1};
  const auto at = static_cast<std::uint32_t>(group.column_offset);
  error.span = piece.spans.add({Location::Located, at, at + 1});
  return error;
}

TextPosition SourceReader::position(std::size_t offset, std::uint32_t line) const {
  if (base_ == 0 && offset == 0 && std::string_view(text_).substr(0, 3) == "\xEF\xBB\xBF") offset = 3;
  return TextPosition{offset, line, 1};
}

void SourceReader::take() {
  // Each byte is looked at once here, so lines are counted in linear time.
  const char* const data = text_.data();
  from_line_ += static_cast<std::uint32_t>(count_newlines(data + from_, data + next_));
  std::size_t counted_from = std::max(from_, position(0, 0).offset);  // not a byte order mark
  for (std::size_t i = next_; i > from_; --i) {
    if (data[i - 1] == '\n') {
      from_line_start_ = counted_from = i;
      from_column_ = 1;
      break;
    }
  }
  // The column too, so that a piece's positions are counted from its own
  // start, not its line's: a long line of many pieces costs linear time.
  for (std::size_t i = counted_from; i < next_; ++i) from_column_ += (data[i] & 0xC0) != 0x80;
  from_ = next_;
  if (edge_ == Edge::Opens) {
    open_group(edge_at_, edge_delimiter_);
    // The groups that a cut left open inside it come next, innermost last.
    if (!pending_.empty() && pending_.back() == base_ + edge_at_) {
      pending_.pop_back();
    } else {
      pending_.clear();
      for (std::size_t k = cut_open_.size(); k > 1; --k) pending_.push_back(base_ + cut_open_[k - 1]);
    }
  }
  if (edge_ == Edge::Closes) {
    const std::uint32_t text = groups_.back().text;
    groups_.pop_back();
    copied_ = std::min(copied_, groups_.size());
    if (text != kNotCopied && (groups_.empty() || groups_.back().text != text)) lines_.pop_back();
  }
  edge_ = Edge::None;
  compact();
}

void append_edge_line(Output& out, const Piece& piece, const LineIndex& lines) {
  if (piece.edge == Edge::Opens || piece.edge == Edge::Closes)
    append_delimiter_line(out, piece.edge == Edge::Opens, piece.edge_delimiter, lines, piece.edge_at);
}

void SourceReader::compact() {
  const std::size_t cut = from_line_start_;
  if (cut < kDropAtLeast || cut * 2 < text_.size()) return;
  keep_lines(cut);
  // The cut is at the start of from_'s line, whose number is known.
  text_line_ = from_line_;
  text_.drop_front(cut);
  base_ += cut;
  from_ -= cut;
  from_line_start_ = 0;
}

}  // namespace wembic::tools

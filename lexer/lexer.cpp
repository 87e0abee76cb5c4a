// The driver: the main loop that lexes each token by the class of its first
// byte, the fast run over the plain tokens between the others, and lexing a
// file piece by piece as it is read. The classes of token have a file each
// (see lex_state.h).
#include "lexer/lexer.h"

// Only this file includes the lex_*.h headers (see lex_state.h).
#define WEMBIC_LEXER_UNIT

#include <cstdint>

#include "lexer/lex_chars.h"
#include "lexer/lex_comments.h"
#include "lexer/lex_idents.h"
#include "lexer/lex_numbers.h"
#include "lexer/lex_punct.h"
#include "lexer/lex_quoted.h"
#include "lexer/lex_state.h"

namespace wembic::lexing {
namespace {

ExpansionError Lexer::make_error() {
  ExpansionError e;
  e.message = std::move(error_.message);
  if (fixed_span_) {
    e.span = options_.fixed_span;
    return e;
  }
  const std::size_t pos = error_.pos > n_ ? n_ : error_.pos;
  e.span = span(pos, pos + error_.len > n_ ? n_ : pos + error_.len);
  return e;
}

// The lexer with its main loop: lexes a whole text (run) or a file piece
// by piece as it is read (resume). The compiler inlines the fast run,
// called once, into the main loop, where the writers and pointers it sets
// up stay in registers from one run to the next.
class Driver : public Lexer {
 public:
  using Lexer::Lexer;

  Result<TokenStream> run();

  // Piece by piece (see PieceLexer): lexes from `from` and stops after the
  // first top-level `}` or `;` once the stream holds min_tokens entries.
  enum class Step { Done, NeedsMore, Failed };
  void start_piece(std::size_t from, std::size_t min_tokens) {
    from_ = pos_ = from;
    min_tokens_ = min_tokens;
  }
  Step resume(std::string_view text, bool final);
  bool at_group_end() const { return at_group_end_; }
  std::size_t cut_point(bool& opens) const {
    opens = !stack_.empty();
    return opens ? stack_[0].pos : pos_;
  }
  Step cut(std::vector<std::size_t>& open);

 private:
  Step lex_tokens();
  // The tokens most code is made of (ASCII identifiers that need none of
  // lex_ident's checks, punctuation, brackets, plain integers and strings)
  // and the whitespace between them, lexed from pos_ with the lexer's
  // state in locals: an entry or a span stored through the lexer's own
  // fields may alias any of them, so a loop over the fields reloaded them
  // after every token. Stops before the first token it leaves to
  // lex_tokens, or at the end of the room it has; returns whether the
  // piece ends there.
  bool lex_plain_run();
  // Adds to options_.stats, once the text or the piece is lexed (or failed).
  void add_stats() const {
    if (options_.stats == nullptr) return;
    options_.stats->entries += out_.size();
    options_.stats->run_entries += run_ends_ - run_starts_;
  }
  // Sets plain_guard_ for the text as it is now.
  void find_plain_guard();
  bool at_piece_end() const { return min_tokens_ != 0 && stack_.empty() && out_.size() >= min_tokens_; }
  // Whether a token or skip that ended at `end` may have been cut short, or
  // decided otherwise, by the end of text not yet read: nothing the lexer
  // decides looks further past a token's end than kLookahead bytes.
  static constexpr std::size_t kLookahead = 16;
  // Takes back the entries of the token that starts at p, and their spans:
  // they are the last ones, the only ones whose spans start at p or later.
  void take_back(std::size_t p);
  // Text read on moved to new_text: token texts that point into the old
  // copy point into the new one.
  void rebase(const u8* new_text);

  // Stop after a top-level `}` or `;` once this many entries are out (0:
  // lex to the end).
  std::size_t min_tokens_ = 0;
  // Piece by piece: where the piece starts, whether text is the whole rest
  // of the file, and whether the piece's start has been looked at.
  std::size_t from_ = 0;
  bool final_ = true;
  bool started_ = false;
  // Plain runs stop before this offset: the last byte before sure_until_
  // that is neither whitespace nor part of an identifier (0 if none is near
  // the end). Whitespace and identifiers that start before it end at it at
  // the latest, so a run's loops need no check against the end of text.
  std::size_t plain_guard_ = 0;
  // The run adds a span of its own for every token: it is off with a fixed
  // span, and for the tests that lex through the dispatch alone. Tested by
  // the run rather than in find_plain_guard, where it moved the main loop's
  // code and cost 1% to 2% of the lexing's wall time.
  bool runs_off_ = options_.use_fixed_span || options_.dispatch_only;
  // The stream's size as each plain run starts and as it ends, summed: the
  // entries the runs made are the difference (runs' entries are never taken
  // back, as take_back only takes a token the dispatch lexed after them).
  // Two sums of sizes the run has in registers anyway cost an add each; the
  // difference taken in the run cost the main loop a register, and 0.7% to
  // 1.7% of wembic-expand's instructions.
  std::size_t run_starts_ = 0;
  std::size_t run_ends_ = 0;
};

Result<TokenStream> Driver::run() {
  const std::size_t bad = utf8_error(s_, n_);
  if (bad != n_) {
    fail(bad, "stream did not contain valid UTF-8");
    return make_error();
  }
  if (options_.source_file) {
    std::size_t looked_at;
    pos_ = code_start(looked_at);
  }
  // Real code has one token per three to five bytes. Growing costs a copy
  // and a second allocation, while capacity never written costs little (a
  // large block is only mapped, never touched), so reserve for the dense end.
  if (!fixed_span_) spans_.reserve(spans_.size() + n_ / 2 + 8);
  out_.reserve(n_ / 2 + 8);
  const Step step = lex_tokens();
  add_stats();
  if (step == Step::Failed) return make_error();
  return std::move(out_);
}

void Driver::rebase(const u8* new_text) {
  const auto old_begin = reinterpret_cast<std::uintptr_t>(s_);
  const auto old_end = old_begin + n_;
  for (std::size_t i = 0; i < out_.size(); ++i) {
    Token& t = out_[i];
    const auto at = reinterpret_cast<std::uintptr_t>(t.text.data());
    if (t.text.empty() || at < old_begin || at >= old_end) continue;
    t.text = std::string_view(reinterpret_cast<const char*>(new_text) + (at - old_begin), t.text.size());
  }
}

void Driver::take_back(std::size_t p) {
  std::size_t n = out_.size();
  while (n > 0 && spans_[out_[n - 1].span].byte_begin >= p) --n;
  if (n == out_.size()) return;
  spans_.truncate(out_[n].span);
  out_.truncate(n);
}

Driver::Step Driver::resume(std::string_view text, bool final) {
  const u8* const data = reinterpret_cast<const u8*>(text.data());
  if (data != s_ && !out_.empty()) rebase(data);
  s_ = data;
  n_ = text.size();
  final_ = final;
  sure_until_ = final ? SIZE_MAX : n_ > kLookahead ? n_ - kLookahead : 0;
  if (!started_) {
    if (options_.source_file && from_ == 0) {
      if (unsure(3)) return Step::NeedsMore;
      std::size_t looked_at;
      const std::size_t after = code_start(looked_at);
      if (unsure(looked_at)) return Step::NeedsMore;
      pos_ = after;
    }
    started_ = true;
    // Room for the piece and the tree that ends it; a long tree regrows.
    const std::size_t left = n_ - pos_;
    const std::size_t expect = (left < min_tokens_ * 8 ? left : min_tokens_ * 8) / 2 + 8;
    if (!fixed_span_) spans_.reserve(spans_.size() + expect);
    out_.reserve(expect);
  }
  const Step step = lex_tokens();
  if (step == Step::NeedsMore) return step;
  // The bytes are checked as far as they were read (the whole text after
  // an error, whose message may then be the UTF-8 one, as in run()).
  const std::size_t checked_end = step == Step::Done ? pos_ : n_;
  const std::size_t bad = from_ + utf8_error(s_ + from_, checked_end - from_);
  if (bad != checked_end) {
    fail(bad, "stream did not contain valid UTF-8");
    add_stats();
    return Step::Failed;
  }
  add_stats();
  return step;
}

void Driver::find_plain_guard() {
  // A text that ends in a long run of words and spaces (prose, or a cut
  // inside one) leaves runs to the dispatch near its end rather than make
  // every piece look far back.
  constexpr std::size_t kLookBack = 1024;
  plain_guard_ = 0;
  if (n_ == 0) return;
  const std::size_t last = sure_until_ < n_ - 1 ? sure_until_ : n_ - 1;
  const std::size_t stop = last > kLookBack ? last - kLookBack : 0;
  for (std::size_t g = last; g > stop; --g) {
    const u8 c = s_[g];
    if (kTables.cls[c] != kSpace && !kTables.ident_continue[c]) {
      plain_guard_ = g;
      return;
    }
  }
}

bool Driver::lex_plain_run() {
  // Room for a run between two tokens that lex_tokens takes (literals,
  // numbers, comments), checked once: every token here takes a byte at
  // least, and one entry and one span at most.
  constexpr std::size_t kRunRoom = 256;
  if (runs_off_ || pos_ >= plain_guard_) return false;
  EntryWriter out = out_.start_writing(kRunRoom);
  SpanWriter spans = spans_.start_adding(kRunRoom);
  run_starts_ += out_.size();
  const std::size_t out_room = out_.room(out);
  const std::size_t span_room = spans_.room(spans);
  const std::size_t room = out_room < span_room ? out_room : span_room;
  const u8* const s = s_;
  const u8* const text_end = s + n_;
  const u8* const guard = s + plain_guard_;
  const u8* const limit = s + (plain_guard_ - pos_ < room ? plain_guard_ : pos_ + room);
  const auto offset = [s](const u8* q) { return static_cast<std::uint32_t>(q - s); };
  const auto text = [](const u8* b, const u8* e) {
    return TextView(reinterpret_cast<const char*>(b), static_cast<std::size_t>(e - b));
  };
  const u8* p = s + pos_;
  bool piece_end = false;
  while (p < limit) {
    const u8 c = *p;
    const u8 cls = kTables.cls[c];
    // Whitespace, identifiers and punctuation start most of what the run
    // sees: tested one after another before the switch over the rest,
    // whose indirect jump (one a token) mispredicted more often than these
    // branches do: 4% off wembic-expand's time, for 1% more instructions.
    if (cls == kSpace) {
      ++p;
      if (c == '\n') p = skip_indentation(p, text_end);
      continue;
    }
    if (cls == kIdentStart || cls == kPrefix) {
      // After a prefix letter, a plain end also rules out a raw
      // identifier and a literal (see lex_prefixed).
      const u8* e = skip_ident_chars(p + 1, text_end);
      if (!kTables.ends_plain_ident[*e]) break;
      out.push_ident(text(p, e), spans.add({Location::Located, offset(p), offset(e)}),
                     reinterpret_cast<const char*>(text_end));
      p = e;
      continue;
    }
    if (cls == kPunct) {
      // A top-level `;` may end the piece: lex_tokens decides.
      if (c == ';' && stack_.empty()) break;
      const u8 next = p[1];
      const bool joint =
          kTables.punct[next] && !(next == '/' && (p + 2 < text_end && (p[2] == '/' || p[2] == '*')));
      out.push_punct_text(text(p, p + 1), joint ? Spacing::Joint : Spacing::Alone,
                          spans.add({Location::Located, offset(p), offset(p) + 1}));
      ++p;
      continue;
    }
    switch (cls) {
      case kSpace:
      case kIdentStart:
      case kPrefix:
      case kPunct:
        unreachable();
      case kDigit: {
        // A decimal integer with no suffix: what lex_number makes of a
        // run of digits that no letter, `_`, `.` or non-ASCII byte follows.
        const u8* e = p + 1;
        while (*e >= '0' && *e <= '9') ++e;
        if (kTables.ident_continue[*e] || *e == '.' || *e >= 0x80) break;
        out.push_literal(text(p, e), spans.add({Location::Located, offset(p), offset(e)}));
        p = e;
        continue;
      }
      case kDoubleQuote: {
        // A string with no escape, CR or NUL that closes before the guard
        // and has no suffix: what lex_quoted makes of it with nothing to
        // check (its UTF-8 is checked with the rest of the piece).
        const u8* e = p + 1;
        while (e < guard && !kTables.string_stop[0][*e]) ++e;
        if (e == guard || *e != '"' || kTables.ident_continue[e[1]] || e[1] >= 0x80) break;
        e += 1;
        out.push_literal(text(p, e), spans.add({Location::Located, offset(p), offset(e)}));
        p = e;
        continue;
      }
      case kOpen: {
        const Delimiter d = kTables.delimiter[c];
        const std::size_t entry = out.open_group(d, spans.add({Location::Located, offset(p), offset(p) + 1}));
        stack_.push_back({entry, offset(p), d});
        ++p;
        continue;
      }
      case kClose: {
        // A closer that does not match is an error, which close_group makes.
        if (stack_.empty() || stack_.back().delimiter != kTables.delimiter[c]) break;
        const std::size_t entry = stack_.back().entry;
        stack_.pop_back();
        spans[out[entry].span].byte_end = offset(p) + 1;
        out.close_group(entry);
        ++p;
        if (stack_.empty() && min_tokens_ != 0 && out.size() >= min_tokens_) {
          piece_end = true;
          break;
        }
        continue;
      }
      case kOther:
      case kQuote:
      case kSlash:
      case kNonAscii:
        break;
      default:
        // Every class is named above: no range check before the jump.
        unreachable();
    }
    break;
  }
  out_.finish_writing(out);
  run_ends_ += out_.size();
  spans_.finish_adding(spans);
  pos_ = static_cast<std::size_t>(p - s);
  return piece_end;
}

// Lexes on from pos_. Piece by piece, with more of the file still to read,
// a token that comes too near the end of text (or fails there) is taken
// back, to be lexed again once more is read; a one-byte token (a delimiter)
// is never taken back, so the stack of open groups only grows and shrinks
// with tokens that stay.
WEMBIC_LEX_ALIGNED Driver::Step Driver::lex_tokens() {
  find_plain_guard();
  for (;;) {
    if (lex_plain_run()) return Step::Done;
    // Whitespace comes between most tokens: skipped here, it costs no pass
    // of the loop of its own.
    const std::size_t p = skip_spaces(pos_);
    pos_ = p;
    if (p >= n_ || unsure(p + 1)) break;
    const u8 c = s_[p];
    bool ok = true;
    bool piece_end = false;
    switch (kTables.cls[c]) {
      case kSpace:  // skipped above
        break;
      case kPrefix:
        if (lex_prefixed(p, ok)) break;
        [[fallthrough]];
      case kIdentStart: {
        // Most identifiers are ASCII and end before a character that
        // cannot start a literal prefix: they need none of lex_ident's
        // checks.
        std::size_t end = p + 1;
        while (end < n_ && kTables.ident_continue[s_[end]]) ++end;
        if (kTables.ends_plain_ident[at(end)]) {
          out_.push_ident(slice(p, end), located_span(p, end));
          pos_ = end;
          break;
        }
        ok = lex_ident(p, p + 1);
        break;
      }
      case kDigit:
        ok = lex_number(p);
        break;
      case kPunct:
        push_punct(p, spacing_after(p + 1), located_span(p, p + 1));
        pos_ = p + 1;
        piece_end = c == ';' && at_piece_end();
        break;
      case kSlash: {
        const u8 c1 = at(p + 1);
        if (c1 == '/') {
          ok = lex_line_comment(p);
        } else if (c1 == '*') {
          ok = lex_block_comment(p);
        } else {
          push_punct(p, spacing_after(p + 1), span(p, p + 1));
          pos_ = p + 1;
        }
        break;
      }
      case kOpen:
        ok = open_group(p);
        break;
      case kClose:
        ok = close_group(p);
        piece_end = ok && (at_group_end_ || at_piece_end());
        break;
      case kQuote:
        ok = lex_quote(p);
        break;
      case kDoubleQuote:
        ok = lex_quoted(p, p, Mode::Str);
        break;
      case kNonAscii: {
        int len;
        const char32_t cp = char_at(p, len);
        if (is_unicode_space(cp)) {
          pos_ = p + len;
        } else if (is_xid_start_non_ascii(cp)) {
          ok = lex_ident(p, p + len);
        } else {
          ok = fail(p, cat({"unknown start of token: ", quoted_char(cp)}), len);
        }
        break;
      }
      case kOther:
        ok = fail(p, cat({"unknown start of token: ", quoted_char(c)}));
        break;
    }
    if (!ok || unsure(pos_)) {
      if (final_) return Step::Failed;
      take_back(p);
      pos_ = p;
      return Step::NeedsMore;
    }
    if (piece_end) return Step::Done;
  }
  if (!final_) return Step::NeedsMore;
  if (!stack_.empty()) {
    const Open& open = stack_.back();
    fail(open.pos, cat({"unclosed delimiter: `", slice(open.pos, open.pos + 1), "`"}));
    return Step::Failed;
  }
  return Step::Done;
}

}  // namespace
}  // namespace wembic::lexing

namespace wembic {

using lexing::Driver;

Result<TokenStream> lex(std::string_view text, SpanTable& spans, const LexOptions& options) {
  Driver lexer(text, spans, options);
  return lexer.run();
}

Driver::Step Driver::cut(std::vector<std::size_t>& open) {
  open.clear();
  for (const Open& group : stack_) open.push_back(group.pos);
  if (!stack_.empty()) {
    pos_ = stack_[0].pos;
    take_back(pos_);
    stack_.clear();
  }
  const std::size_t bad = from_ + utf8_error(s_ + from_, pos_ - from_);
  if (bad == pos_) return Step::Done;
  fail(bad, "stream did not contain valid UTF-8");
  return Step::Failed;
}

struct PieceLexer::State {
  State(SpanTable& spans, const LexOptions& lex_options)
      : options(own_spans(lex_options)), lexer({}, spans, options) {}
  // Pieces get the lexer's own spans, which take_back() goes by.
  static LexOptions own_spans(LexOptions o) {
    o.use_fixed_span = false;
    return o;
  }
  LexOptions options;
  Driver lexer;
};

PieceLexer::PieceLexer(std::size_t from, std::size_t min_tokens, SpanTable& spans, const LexOptions& options)
    : state_(new State(spans, options)) {
  state_->lexer.start_piece(from, min_tokens == 0 ? 1 : min_tokens);
}

PieceLexer::~PieceLexer() = default;

PieceLexer::Status PieceLexer::lex(std::string_view text, bool final) {
  switch (state_->lexer.resume(text, final)) {
    case Driver::Step::Done:
      return Status::Done;
    case Driver::Step::NeedsMore:
      return Status::NeedsMore;
    case Driver::Step::Failed:
      break;
  }
  return Status::Failed;
}

std::size_t PieceLexer::end() const {
  return state_->lexer.pos();
}

TokenStream PieceLexer::take() {
  return state_->lexer.take();
}

void PieceLexer::reuse(TokenStream storage) {
  state_->lexer.reuse(std::move(storage));
}

ExpansionError PieceLexer::error() {
  return state_->lexer.error();
}

bool PieceLexer::at_group_end() const {
  return state_->lexer.at_group_end();
}

std::size_t PieceLexer::cut_point(bool& opens) const {
  return state_->lexer.cut_point(opens);
}

PieceLexer::Status PieceLexer::cut(std::vector<std::size_t>& open) {
  return state_->lexer.cut(open) == Driver::Step::Done ? Status::Done : Status::Failed;
}

}  // namespace wembic

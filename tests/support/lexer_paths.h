// The lexer lexes most tokens in a fast run that keeps its state in locals,
// and the rest through a dispatch on the first byte that can lex every
// token; LexOptions::dispatch_only turns the run off. These helpers lex a
// text both ways, whole and piece by piece as wembic-expand reads a file,
// and tell the first difference: in a token's kind, grammar kind, text,
// spacing, group links or span, in the pieces' ends, or in the error. Each
// side's LexStats say which way it lexed: a dispatch-only side whose fast
// run made an entry is a difference too, and the caller judges from the
// fast side's share whether the two ways were compared at all.
// Header-only, for the fuzz target and the corpus check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/span.h"
#include "host/token.h"
#include "lexer/lexer.h"

namespace wembic::lexer_paths {

// What the lexers of each side did, added up over the texts compared.
struct PathStats {
  LexStats fast;
  LexStats dispatch;
};

// The two sides' options, each counting into its side of stats.
struct Sides {
  explicit Sides(PathStats& path_stats)
      : stats(path_stats), dispatch_runs_before(stats.dispatch.run_entries) {
    fast.source_file = true;
    fast.stats = &path_stats.fast;
    dispatch = fast;
    dispatch.dispatch_only = true;
    dispatch.stats = &path_stats.dispatch;
  }
  // The dispatch-only side must not have used the fast run since: with it,
  // the comparison would compare the fast run with itself.
  std::optional<std::string> dispatch_used_run() const {
    const std::size_t made = stats.dispatch.run_entries - dispatch_runs_before;
    if (made == 0) return std::nullopt;
    return "the dispatch-only lexer made " + std::to_string(made) + " entries in the fast run";
  }
  LexOptions fast;
  LexOptions dispatch;
  const PathStats& stats;
  const std::size_t dispatch_runs_before;
};

inline std::string describe(const Token& t, const SpanTable& spans) {
  std::string d = "kind " + std::to_string(static_cast<int>(t.kind)) + " tok " +
                  std::to_string(static_cast<int>(t.tok)) + " `" + std::string(t.text) + "`";
  d += " spacing " + std::to_string(static_cast<int>(t.spacing)) + " delimiter " +
       std::to_string(static_cast<int>(t.delimiter)) + " offset " + std::to_string(t.offset);
  if (t.span < spans.size()) {
    const SpanInfo& s = spans[t.span];
    d += " bytes " + std::to_string(s.byte_begin) + ".." + std::to_string(s.byte_end);
  } else {
    d += " span " + std::to_string(t.span);
  }
  return d;
}

inline bool same_span(const SpanTable& a, SpanId x, const SpanTable& b, SpanId y) {
  if ((x < a.size()) != (y < b.size())) return false;
  if (x >= a.size()) return x == y;
  const SpanInfo& s = a[x];
  const SpanInfo& t = b[y];
  return s.location == t.location && s.byte_begin == t.byte_begin && s.byte_end == t.byte_end;
}

// The first entry that differs between fast (a) and dispatch (b) streams.
// A group's offset to its end is compared at the end, after its contents,
// so that the difference told is the token that moved the end.
inline std::optional<std::string> compare_streams(const TokenStream& a, const SpanTable& sa,
                                                  const TokenStream& b, const SpanTable& sb) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    const bool same = x.kind == y.kind && x.tok == y.tok && x.text == y.text && x.spacing == y.spacing &&
                      x.delimiter == y.delimiter && (!x.is_end() || x.offset == y.offset) &&
                      x.source == y.source && x.string_value == y.string_value &&
                      same_span(sa, x.span, sb, y.span);
    if (!same) {
      return "entry " + std::to_string(i) + ": fast run " + describe(x, sa) + ", dispatch " + describe(y, sb);
    }
  }
  if (a.size() != b.size()) {
    return "fast run made " + std::to_string(a.size()) + " entries, dispatch " + std::to_string(b.size());
  }
  return std::nullopt;
}

inline std::optional<std::string> compare_errors(const ExpansionError& a, const SpanTable& sa,
                                                 const ExpansionError& b, const SpanTable& sb) {
  if (a.message == b.message && same_span(sa, a.span, sb, b.span)) return std::nullopt;
  return "error: fast run `" + std::string(a.message) + "`, dispatch `" + std::string(b.message) + "`" +
         (same_span(sa, a.span, sb, b.span) ? "" : " (at other bytes)");
}

// The whole text lexed at once, as a source file; what each side did is
// added to stats.
inline std::optional<std::string> compare_whole(std::string_view text, PathStats& stats) {
  const Sides sides(stats);
  SpanTable sa;
  SpanTable sb;
  auto a = lex(text, sa, sides.fast);
  auto b = lex(text, sb, sides.dispatch);
  if (auto why = sides.dispatch_used_run()) return why;
  if (a.ok() != b.ok()) {
    return std::string(a.ok() ? "only the dispatch fails: " : "only the fast run fails: ") +
           std::string(a.ok() ? b.error().message : a.error().message);
  }
  if (!a.ok()) return compare_errors(a.error(), sa, b.error(), sb);
  return compare_streams(*a, sa, *b, sb);
}

// The text lexed piece by piece (pieces of at least min_tokens entries),
// each piece fed its text `step` bytes more at a time, as a reader that
// reads the file in blocks does; what each side did is added to stats.
inline std::optional<std::string> compare_pieces(std::string_view text, std::size_t min_tokens,
                                                 std::size_t step, PathStats& stats) {
  const Sides sides(stats);
  std::size_t from = 0;
  while (from < text.size()) {
    SpanTable sa;
    SpanTable sb;
    PieceLexer a(from, min_tokens, sa, sides.fast);
    PieceLexer b(from, min_tokens, sb, sides.dispatch);
    PieceLexer::Status ra = PieceLexer::Status::NeedsMore;
    PieceLexer::Status rb = PieceLexer::Status::NeedsMore;
    for (std::size_t read = from;;) {
      read = text.size() - read > step ? read + step : text.size();
      const bool final = read == text.size();
      const std::string_view part = text.substr(0, read);
      if (ra == PieceLexer::Status::NeedsMore) ra = a.lex(part, final);
      if (rb == PieceLexer::Status::NeedsMore) rb = b.lex(part, final);
      if (ra != PieceLexer::Status::NeedsMore && rb != PieceLexer::Status::NeedsMore) break;
      if (final) return "a piece still needs more at the end of the text";
    }
    const std::string at = "piece from byte " + std::to_string(from) + ": ";
    if (auto why = sides.dispatch_used_run()) return at + *why;
    if (ra != rb)
      return at + (ra == PieceLexer::Status::Failed ? "only the fast run fails" : "only the dispatch fails");
    if (ra == PieceLexer::Status::Failed) {
      const ExpansionError ea = a.error();
      const ExpansionError eb = b.error();
      if (auto why = compare_errors(ea, sa, eb, sb)) return at + *why;
      return std::nullopt;
    }
    if (a.end() != b.end()) {
      return at + "the fast run's piece ends at " + std::to_string(a.end()) + ", the dispatch's at " +
             std::to_string(b.end());
    }
    const TokenStream ta = a.take();
    const TokenStream tb = b.take();
    if (auto why = compare_streams(ta, sa, tb, sb)) return at + *why;
    if (a.end() <= from) return at + "a piece that does not move on";
    from = a.end();
  }
  return std::nullopt;
}

}  // namespace wembic::lexer_paths

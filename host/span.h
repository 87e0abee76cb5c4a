// Spans are small handles into the span table of one expansion. Handle 0 is
// always the call site (the attribute invocation).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/flat_array.h"
#include "host/text_view.h"

namespace wembic {

using SpanId = std::uint32_t;
inline constexpr SpanId kCallSite = 0;

// Whether a span points at real source. The compiler boundary learns this
// lazily (it is costly to ask rustc), so a span may still be unknown when the
// expansion first looks at it; see SpanTable::located.
enum class Location : std::uint8_t { Unknown, Located, Unlocated };

struct SpanInfo {
  Location location = Location::Unknown;
  // Byte range in the source text, when known (lexer spans).
  std::uint32_t byte_begin = 0;
  std::uint32_t byte_end = 0;
};

// The 1-based line and column (in characters) of a byte offset of text,
// counted from its start; columns on the first line count from after a byte
// order mark. For a position asked now and then (a diagnostic, a test);
// tools that ask for many keep a line table (tools/token_lines.h).
struct LineColumn {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};
LineColumn line_column(TextView text, std::size_t offset);

// Adds spans to a table through pointers the caller holds in locals (see
// SpanTable::start_adding), not through the table's own fields.
class SpanWriter {
 public:
  SpanId add(const SpanInfo& info) {
    data_[next_] = info;
    return next_++;
  }
  SpanInfo& operator[](SpanId id) { return data_[id]; }

 private:
  friend class SpanTable;
  SpanWriter(SpanInfo* data, std::size_t next) : data_(data), next_(static_cast<SpanId>(next)) {}
  SpanInfo* data_;
  SpanId next_;
};

class SpanTable {
 public:
  SpanTable() { spans_.emplace_back(); }

  SpanId add(const SpanInfo& info) {
    spans_.push_back(info);
    return static_cast<SpanId>(spans_.size() - 1);
  }
  const SpanInfo& operator[](SpanId id) const { return spans_[id]; }
  SpanInfo& operator[](SpanId id) { return spans_[id]; }
  std::size_t size() const { return spans_.size(); }
  void reserve(std::size_t n) { spans_.reserve(n); }
  // Room for at least n more spans, added through the writer until
  // finish_adding; nothing else may add in between. A stored span may alias
  // the table's own fields, so adding through them reloads them each time;
  // the writer's pointers stay in registers.
  SpanWriter start_adding(std::size_t n) {
    spans_.reserve(spans_.size() + n);
    return SpanWriter(spans_.data(), spans_.size());
  }
  // How many spans the writer may still add.
  std::size_t room(const SpanWriter& w) const { return spans_.capacity() - w.next_; }
  void finish_adding(const SpanWriter& w) { spans_.commit(w.next_); }
  // Spans with nothing known about them up to handle n - 1 (the boundary's
  // handles, whose locations come later if at all).
  void extend_to(std::size_t n) { spans_.resize(n > spans_.size() ? n : spans_.size()); }
  // Drops the spans from n on (the lexer taking back a token).
  void truncate(std::size_t n) { spans_.truncate(n); }
  // As a new table (the call site alone), keeping the room for spans.
  void clear() {
    spans_.truncate(1);
    spans_[kCallSite] = SpanInfo();
    unknown_queries_.truncate(0);
  }

  // The span's location as far as known. An unknown one is remembered, so
  // that the boundary can find out and run the expansion again with the
  // answer (errors only; success never asks).
  Location location(SpanId id) const {
    const Location loc = spans_[id].location;
    if (loc == Location::Unknown) unknown_queries_.push_back(id);
    return loc;
  }
  // Answers "has this span a source location?"; an unknown span counts as
  // located (and is remembered).
  bool located(SpanId id) const { return location(id) != Location::Unlocated; }
  const FlatArray<SpanId>& unknown_queries() const { return unknown_queries_; }

 private:
  FlatArray<SpanInfo> spans_;
  mutable FlatArray<SpanId> unknown_queries_;
};

}  // namespace wembic

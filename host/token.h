// The token model: a token stream is one flat array of entries. A group entry
// is followed by its contents and then by an End entry; both know the offset
// to the other, so stepping over a whole group is one addition. Texts are
// views (into the caller's input, into static template text, or into an arena
// the stream keeps alive), so no token owns heap memory.
#pragma once

#include <cstdint>
#include <utility>

#include "host/flat_array.h"
#include "host/span.h"
#include "host/text_view.h"
#include "host/token_kind.h"

namespace wembic {

enum class Spacing : std::uint8_t { Alone, Joint };

inline constexpr std::uint32_t kNoSource = UINT32_MAX;

struct Token {
  // Ident: the printed text (a raw identifier keeps its `r#`). Punct: the one
  // character. Literal: the source form, or the plain value when
  // string_value is set. Group and End: empty.
  TextView text;
  SpanId span = kCallSite;
  // Index of the input token this one repeats, or kNoSource for a new token.
  // The boundary hands such tokens back as the compiler gave them.
  std::uint32_t source = kNoSource;
  // Group: offset to its End entry. End: offset back to its Group entry.
  std::uint32_t offset = 0;
  TokenKind kind = TokenKind::Ident;
  // Set by the stream when the entry is appended (see token_kind.h).
  Tok tok = Tok::Ident;
  Delimiter delimiter = Delimiter::None;  // Group and End
  Spacing spacing : 1 = Spacing::Alone;   // Punct only
  // Literal: text is the value of a string literal still to be quoted (the
  // compile-error message); the boundary makes it with Literal::string.
  bool string_value : 1 = false;
  // The rest of the bit-fields' byte, so that an entry is stored whole: with
  // bits left over, storing one merged it into what the slot held before.
  std::uint8_t unused_bits_ : 6 = 0;

  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_ident(TextView t) const { return kind == TokenKind::Ident && text == t; }
  bool is_punct() const { return kind == TokenKind::Punct; }
  bool is_punct(char c) const { return kind == TokenKind::Punct && text[0] == c; }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool is_group() const { return kind == TokenKind::Group; }
  bool is_group(Delimiter d) const { return kind == TokenKind::Group && delimiter == d; }
  bool is_end() const { return kind == TokenKind::End; }
  bool raw() const { return kind == TokenKind::Ident && text.size() > 2 && text[0] == 'r' && text[1] == '#'; }
  char punct() const { return text[0]; }
};

// Owns texts that no input or template holds (the init name copied from
// the attribute's parse, for instance); defined in token.cpp.
class TextArena;

// The arenas a stream's texts point into, each held once; the first is the
// one the stream stores into. Every stream whose texts point into an arena
// keeps it alive, by a count in the arena: a plain integer, since a stream
// and the streams made from it belong to one expansion on one thread.
// Nearly every stream holds one arena or none.
class ArenaSet {
 public:
  ArenaSet() = default;
  ArenaSet(const ArenaSet& other);
  ArenaSet(ArenaSet&& other) noexcept : first_(other.first_), more_(std::move(other.more_)) {
    other.first_ = nullptr;
  }
  ArenaSet& operator=(const ArenaSet& other);
  ArenaSet& operator=(ArenaSet&& other) noexcept;
  ~ArenaSet() {
    if (first_) release();
  }

  // The arena to store into, made when first asked for.
  TextArena& own();
  // Holds every arena of other as well.
  void keep(const ArenaSet& other);

 private:
  void hold(TextArena* arena);
  void release();

  TextArena* first_ = nullptr;
  FlatArray<TextArena*> more_;  // empty while first_ is null
};

// A stream's entries.
using TokenArray = FlatArray<Token>;

class Cursor;
class EntryWriter;

class TokenStream {
 public:
  TokenStream() = default;

  const TokenArray& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Token& operator[](std::size_t i) const { return entries_[i]; }
  Token& operator[](std::size_t i) { return entries_[i]; }
  void reserve(std::size_t n) { entries_.reserve(n); }
  // Drops the entries from n on (a producer taking back what it appended).
  void truncate(std::size_t n) { entries_.truncate(n); }
  // Drops every entry and the texts the stream holds, keeping the room for
  // entries (a reader lexing a file piece after piece into one stream).
  void clear() {
    entries_.truncate(0);
    arenas_ = ArenaSet();
  }

  Cursor begin() const;

  // Leaves, and group openings. Returns the new entry's index. Every entry
  // gets its grammar kind here (`tok`), and an invisible group the shape of
  // its contents when it is closed.
  // The typed forms below make the same entries as push() without its
  // dispatch on the kind: the lexer appends every token through them.
  std::size_t push(const Token& token);
  std::size_t push_ident(TextView text, SpanId span, std::uint32_t source = kNoSource) {
    new_entry(TokenKind::Ident, word_kind(text), text, span, source);
    name_after_tick();
    return entries_.size() - 1;
  }
  std::size_t push_punct(char c, Spacing spacing, SpanId span, std::uint32_t source = kNoSource);
  // A punctuation character whose one-byte text outlives the stream (a view
  // into the lexed text).
  std::size_t push_punct_text(TextView text, Spacing spacing, SpanId span, std::uint32_t source = kNoSource) {
    new_entry(TokenKind::Punct, text.empty() ? Tok::OtherPunct : punct_kind(text[0]), text, span, source,
              spacing);
    return entries_.size() - 1;
  }
  std::size_t push_literal(TextView text, SpanId span, std::uint32_t source = kNoSource) {
    new_entry(TokenKind::Literal, Tok::Literal, text, span, source);
    return entries_.size() - 1;
  }

  // Groups: open, push the contents, close. Returns the Group entry's index.
  // (Inline: the lexer opens and closes a group for every bracket pair.)
  std::size_t open_group(Delimiter delimiter, SpanId span, std::uint32_t source = kNoSource) {
    new_entry(TokenKind::Group, open_kind(delimiter), TextView(), span, source, Spacing::Alone, delimiter);
    return entries_.size() - 1;
  }
  void close_group(std::size_t group_index) {
    const Token group = entries_[group_index];
    const auto offset = static_cast<std::uint32_t>(entries_.size() - group_index);
    if (group.delimiter == Delimiter::None) set_invisible_shape(group_index);
    entries_[group_index].offset = offset;
    new_entry(TokenKind::End, Tok::Close, TextView(), group.span, group.source, Spacing::Alone,
              group.delimiter, offset);
  }

  // For a producer that appends long runs (the lexer's common tokens): room
  // for at least n more entries, appended through the writer until
  // finish_writing; nothing else may append in between. A stored entry may
  // alias the stream's own fields, so each push reloads them; the writer's
  // pointers stay in registers.
  EntryWriter start_writing(std::size_t n);
  // How many entries the writer may still append.
  std::size_t room(const EntryWriter& w) const;
  void finish_writing(const EntryWriter& w);

  // Appends the tree that starts at entry i of other (a whole group with its
  // contents, or one leaf), unchanged.
  void append_tree(const TokenStream& other, std::size_t i);
  // Appends every entry of other, unchanged.
  void append(const TokenStream& other);
  // Appends entries [from, to) of other unchanged; the caller keeps the
  // groups balanced (a template's words around its splice points).
  void append_entries(const TokenStream& other, std::size_t from, std::size_t to);

  // Sets entry i, a leaf, to the leaf at entry j of other, unchanged (a
  // name written over its placeholder).
  void write_over(std::size_t i, const TokenStream& other, std::size_t j) {
    entries_[i] = other.entries_[j];
    keep_alive(other);
  }

  // Keeps text alive for as long as this stream or any stream appended from it.
  TextView store(TextView text);
  // The same for size bytes the caller then writes: for a text built in
  // place rather than copied in whole.
  char* store_room(std::size_t size);

 private:
  // The entry is made whole and then stored: a cleared entry written field
  // by field cost the lexer about a dozen stores a token.
  void new_entry(TokenKind kind, Tok tok, TextView text, SpanId span, std::uint32_t source,
                 Spacing spacing = Spacing::Alone, Delimiter delimiter = Delimiter::None,
                 std::uint32_t offset = 0) {
    entries_.push_back(make_entry(kind, tok, text, span, source, spacing, delimiter, offset));
  }
  static Token make_entry(TokenKind kind, Tok tok, TextView text, SpanId span, std::uint32_t source,
                          Spacing spacing = Spacing::Alone, Delimiter delimiter = Delimiter::None,
                          std::uint32_t offset = 0) {
    Token t;
    t.text = text;
    t.span = span;
    t.source = source;
    t.offset = offset;
    t.kind = kind;
    t.tok = tok;
    t.delimiter = delimiter;
    t.spacing = spacing;
    return t;
  }
  friend class EntryWriter;
  // The identifier just appended after a joint tick makes a lifetime.
  void name_after_tick() {
    if (entries_.size() > 1) {
      const Token& tick = entries_[entries_.size() - 2];
      if (tick.tok == Tok::Quote && tick.spacing == Spacing::Joint) mark_lifetime();
    }
  }
  void mark_lifetime();
  // An invisible group's kind, from its contents (all entries after it).
  void set_invisible_shape(std::size_t group_index);
  void keep_alive(const TokenStream& other) { arenas_.keep(other.arenas_); }

  TokenArray entries_;
  ArenaSet arenas_;
};

// Appends entries as the stream's push functions make them, through
// pointers held in locals (see TokenStream::start_writing). Lexed tokens
// only: no source index, no invisible groups.
class EntryWriter {
 public:
  // Not the name of a lifetime (after a joint `'`): that goes through
  // TokenStream::push_ident, which marks it. text lies in a text that ends
  // at text_end (see word_kind_in_text).
  void push_ident(TextView text, SpanId span, const char* text_end) {
    *at_++ = TokenStream::make_entry(TokenKind::Ident, word_kind_in_text(text.data(), text.size(), text_end),
                                     text, span, kNoSource);
  }
  void push_literal(TextView text, SpanId span) {
    *at_++ = TokenStream::make_entry(TokenKind::Literal, Tok::Literal, text, span, kNoSource);
  }
  // A one-byte text that outlives the stream.
  void push_punct_text(TextView text, Spacing spacing, SpanId span) {
    *at_++ = TokenStream::make_entry(TokenKind::Punct, punct_kind(text[0]), text, span, kNoSource, spacing);
  }
  // A bracketed group (not an invisible one). Returns its entry's index.
  std::size_t open_group(Delimiter delimiter, SpanId span) {
    *at_++ = TokenStream::make_entry(TokenKind::Group, open_kind(delimiter), TextView(), span, kNoSource,
                                     Spacing::Alone, delimiter);
    return size() - 1;
  }
  void close_group(std::size_t group_index) {
    Token& group = data_[group_index];
    const auto offset = static_cast<std::uint32_t>(size() - group_index);
    group.offset = offset;
    *at_++ = TokenStream::make_entry(TokenKind::End, Tok::Close, TextView(), group.span, group.source,
                                     Spacing::Alone, group.delimiter, offset);
  }
  std::size_t size() const { return static_cast<std::size_t>(at_ - data_); }
  const Token& operator[](std::size_t i) const { return data_[i]; }

 private:
  friend class TokenStream;
  EntryWriter(Token* data, Token* at) : data_(data), at_(at) {}
  Token* data_;
  Token* at_;
};

inline EntryWriter TokenStream::start_writing(std::size_t n) {
  entries_.reserve(entries_.size() + n);
  return EntryWriter(entries_.data(), entries_.data() + entries_.size());
}
inline std::size_t TokenStream::room(const EntryWriter& w) const {
  return static_cast<std::size_t>(entries_.data() + entries_.capacity() - w.at_);
}
inline void TokenStream::finish_writing(const EntryWriter& w) {
  entries_.commit(w.size());
}

// A copyable position inside one level of a stream: the top level, or the
// inside of one group. Stepping never leaves that level.
class Cursor {
 public:
  Cursor() = default;
  Cursor(const Token* ptr, const Token* end) : ptr_(ptr), end_(end) {}

  bool eof() const { return ptr_ == end_; }
  const Token& operator*() const { return *ptr_; }
  const Token* operator->() const { return ptr_; }
  const Token* ptr() const { return ptr_; }
  const Token* end() const { return end_; }

  // The next tree at this level: a group is stepped over whole.
  Cursor next() const {
    return Cursor(ptr_->kind == TokenKind::Group ? ptr_ + ptr_->offset + 1 : ptr_ + 1, end_);
  }

  bool operator==(const Cursor& o) const { return ptr_ == o.ptr_; }

 private:
  const Token* ptr_ = nullptr;
  const Token* end_ = nullptr;
};

inline Cursor TokenStream::begin() const {
  return Cursor(entries_.data(), entries_.data() + entries_.size());
}

// The element span rule: the span of the first top-level tree in
// [first, last) whose span has a source location (a group counts as one
// tree, with its own span), else the call site.
SpanId element_span(Cursor first, const Token* last, const SpanTable& spans);

}  // namespace wembic

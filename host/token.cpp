#include "host/token.h"

#include <cstring>

namespace wembic {

class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena() {
    for (char* chunk : chunks_) delete[] chunk;
  }

  TextView store(TextView text);
  char* room(std::size_t size);

 private:
  friend class ArenaSet;
  // Most streams store a few short texts (a doc comment or two), so the
  // first ones go inline: arena and texts then cost one allocation together.
  char first_[1024];
  char* chunk_ = first_;
  FlatArray<char*> chunks_;
  std::size_t used_ = 0;
  std::size_t capacity_ = sizeof first_;
  std::size_t refs_ = 1;
};

char* TextArena::room(std::size_t size) {
  if (size > capacity_ - used_) {
    const std::size_t chunk = size > 4096 ? size : 4096;
    chunks_.reserve(chunks_.size() + 1);
    chunk_ = new char[chunk];
    chunks_.push_back(chunk_);
    used_ = 0;
    capacity_ = chunk;
  }
  char* dst = chunk_ + used_;
  used_ += size;
  return dst;
}

TextView TextArena::store(TextView text) {
  char* dst = room(text.size());
  if (!text.empty()) std::memcpy(dst, text.data(), text.size());
  return TextView(dst, text.size());
}

namespace {

// A keyword makes no lifetime name, `'static` and `'_` apart.
bool names_lifetime(Tok name) {
  return !is_reserved(name) || name == Tok::Static || name == Tok::Underscore;
}

// What an invisible group holds, from its contents [first, last): the
// compiler does not say which fragment made it, so the shape is what the
// grammar can go by.
Tok invisible_shape(const Token* first, const Token* last) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (n == 0) return Tok::InvisibleEmpty;
  if (n == 2 && first->tok == Tok::Lifetime) return Tok::InvisibleLifetime;
  const Token* lit = n == 2 && first->tok == Tok::Minus ? first + 1 : first;
  if (lit + 1 == last && (lit->tok == Tok::Literal || lit->tok == Tok::True || lit->tok == Tok::False))
    return Tok::InvisibleLiteral;
  bool path = false;  // names joined by `::`, with or without a leading `::`
  for (const Token* t = first; t != last; ++t) {
    if (t->kind == TokenKind::Ident && t->tok != Tok::LifetimeName) {
      path = true;
    } else if (!(t->tok == Tok::Colon && t->spacing == Spacing::Joint && t + 1 != last &&
                 t[1].tok == Tok::Colon)) {
      return Tok::Invisible;
    } else {
      ++t;
    }
  }
  return path ? Tok::InvisiblePath : Tok::Invisible;
}

}  // namespace

// The name after a joint tick: the pair is a lifetime.
void TokenStream::mark_lifetime() {
  Token& name = entries_.back();
  Token& tick = entries_[entries_.size() - 2];
  if (names_lifetime(name.tok)) tick.tok = Tok::Lifetime;
  name.tok = Tok::LifetimeName;
}

std::size_t TokenStream::push(const Token& token) {
  entries_.push_back(token);
  Token& t = entries_.back();
  switch (t.kind) {
    case TokenKind::Ident:
      t.tok = word_kind(t.text);
      name_after_tick();
      break;
    case TokenKind::Punct:
      t.tok = t.text.empty() ? Tok::OtherPunct : punct_kind(t.text[0]);
      break;
    case TokenKind::Literal:
      t.tok = Tok::Literal;
      break;
    case TokenKind::Group:
      t.tok = open_kind(t.delimiter);
      break;
    case TokenKind::End:
      t.tok = Tok::Close;
      break;
  }
  return entries_.size() - 1;
}

std::size_t TokenStream::push_punct(char c, Spacing spacing, SpanId span, std::uint32_t source) {
  // One static byte per character, so the text view never dangles.
  const char* at = std::strchr(kPunctChars, c);
  return push_punct_text(at && c ? TextView(at, 1) : store(TextView(&c, 1)), spacing, span, source);
}

void TokenStream::set_invisible_shape(std::size_t group_index) {
  entries_[group_index].tok =
      invisible_shape(entries_.data() + group_index + 1, entries_.data() + entries_.size());
}

void TokenStream::append_tree(const TokenStream& other, std::size_t i) {
  const Token& t = other.entries_[i];
  const std::size_t count = t.kind == TokenKind::Group ? t.offset + 1 : 1;
  entries_.append(other.entries_.begin() + i, other.entries_.begin() + i + count);
  keep_alive(other);
}

void TokenStream::append(const TokenStream& other) {
  entries_.append(other.entries_.begin(), other.entries_.end());
  keep_alive(other);
}

void TokenStream::append_entries(const TokenStream& other, std::size_t from, std::size_t to) {
  entries_.append(other.entries_.begin() + from, other.entries_.begin() + to);
  keep_alive(other);
}

ArenaSet::ArenaSet(const ArenaSet& other) : first_(other.first_), more_(other.more_) {
  if (first_) ++first_->refs_;
  for (TextArena* arena : more_) ++arena->refs_;
}

ArenaSet& ArenaSet::operator=(const ArenaSet& other) {
  ArenaSet copy(other);
  return *this = std::move(copy);
}

ArenaSet& ArenaSet::operator=(ArenaSet&& other) noexcept {
  if (this != &other) {
    if (first_) release();
    first_ = other.first_;
    more_ = std::move(other.more_);
    other.first_ = nullptr;
  }
  return *this;
}

TextArena& ArenaSet::own() {
  if (!first_) first_ = new TextArena;
  return *first_;
}

void ArenaSet::keep(const ArenaSet& other) {
  if (!other.first_) return;
  hold(other.first_);
  for (TextArena* arena : other.more_) hold(arena);
}

void ArenaSet::hold(TextArena* arena) {
  if (arena == first_) return;
  for (TextArena* kept : more_) {
    if (kept == arena) return;
  }
  if (first_) {
    more_.push_back(arena);
  } else {
    first_ = arena;
  }
  ++arena->refs_;
}

void ArenaSet::release() {
  for (TextArena* arena : more_) {
    if (--arena->refs_ == 0) delete arena;
  }
  more_.truncate(0);
  if (--first_->refs_ == 0) delete first_;
  first_ = nullptr;
}

TextView TokenStream::store(TextView text) {
  return arenas_.own().store(text);
}

char* TokenStream::store_room(std::size_t size) {
  return arenas_.own().room(size);
}

// While the first candidate's location is unknown the scan goes on up to the
// first span known to be located, asking about every unknown one on the way:
// the boundary answers them all in one round, so the second run decides,
// however many tokens in a row turn out to have no location.
SpanId element_span(Cursor first, const Token* last, const SpanTable& spans) {
  SpanId candidate = kCallSite;
  bool found = false;
  for (Cursor c = first; !c.eof() && c.ptr() < last; c = c.next()) {
    const Location loc = spans.location(c->span);
    if (loc == Location::Unlocated) continue;
    if (!found) candidate = c->span;
    found = true;
    if (loc == Location::Located) break;
  }
  return candidate;
}

}  // namespace wembic

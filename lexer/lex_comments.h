// Comments and the shebang line: plain comments are skipped, doc comments
// become the `#[doc = "..."]` attributes rustc hands a proc macro.
// Part of the lexer's one translation unit (see lex_state.h).
#pragma once

#include <cstdio>
#include <cstring>

#include "lexer/lex_state.h"

namespace wembic::lexing {
namespace {

// A doc comment reaches a proc macro as `#[doc = "..."]` (with `!` for an
// inner one), every token carrying the comment's span, the text escaped as
// char::escape_debug does.
// Where a doc literal's bytes go: a string (a short comment, built in the
// lexer's scratch and then stored), a count, or the room stored for it.
struct DocToString {
  std::string& out;
  void append(const char* p, std::size_t n) { out.append(p, n); }
  void push_back(char c) { out.push_back(c); }
};
struct DocLength {
  std::size_t size = 0;
  void append(const char*, std::size_t n) { size += n; }
  void push_back(char) { ++size; }
};
struct DocToRoom {
  char* at;
  void append(const char* p, std::size_t n) {
    std::memcpy(at, p, n);
    at += n;
  }
  void push_back(char c) { *at++ = c; }
};

// The letter char::escape_debug writes after a backslash for c, or 0.
char short_escape(char32_t c) {
  switch (c) {
    case '\r':
      return 'r';
    case '\n':
      return 'n';
    case '\t':
      return 't';
    case '\0':
      return '0';
    case '"':
      return '"';
    case '\'':
      return '\'';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

template <class Sink>
void Lexer::escape_doc(Sink& lit, std::size_t cb, std::size_t ce) const {
  lit.push_back('"');
  for (std::size_t i = cb; i < ce;) {
    std::size_t run = i;
    while (run < ce && kTables.doc_plain[s_[run]]) ++run;
    if (run > i) {
      lit.append(reinterpret_cast<const char*>(s_) + i, run - i);
      i = run;
      continue;
    }
    const u8 c = s_[i];
    if (c == '\r' && i + 1 < ce && s_[i + 1] == '\n') {
      ++i;  // CRLF reads as LF
      continue;
    }
    int len = 1;
    const char32_t cp = c >= 0x80 ? char_at(i, len) : c;
    if (const char e = short_escape(cp)) {
      lit.push_back('\\');
      lit.push_back(e);
    } else if (shown_as_unicode_escape(cp)) {
      char buf[16];
      lit.append(buf, unicode_escape(buf, cp));
    } else {
      lit.append(reinterpret_cast<const char*>(s_) + i, static_cast<std::size_t>(len));
    }
    i += len;
  }
  lit.push_back('"');
}

void Lexer::push_doc(std::size_t begin, std::size_t end, std::size_t cb, std::size_t ce, bool inner) {
  // A comment that may go on past the text read so far is lexed again
  // later: its literal, stored now, would stay in the stream's arena unused.
  if (unsure(end)) return;
  const SpanId sp = span(begin, end);
  TextView literal;
  if (ce - cb < kLongDoc) {
    doc_.clear();
    doc_.reserve(ce - cb + 2);
    DocToString to_string{doc_};
    escape_doc(to_string, cb, ce);
    literal = out_.store(doc_);
  } else {
    // A long comment is measured first and then written where the stream
    // keeps it: built in the scratch and copied, it was held three times
    // at once (the text, the scratch, the copy).
    DocLength length;
    escape_doc(length, cb, ce);
    char* room = out_.store_room(length.size);
    DocToRoom to_room{room};
    escape_doc(to_room, cb, ce);
    literal = TextView(room, length.size);
  }
  // The punctuation's texts are literals: push_punct(char) would look for
  // a static copy of each.
  out_.push_punct_text("#", Spacing::Alone, sp);
  if (inner) out_.push_punct_text("!", Spacing::Alone, sp);
  const std::size_t g = out_.open_group(Delimiter::Bracket, sp);
  out_.push_ident("doc", sp);
  out_.push_punct_text("=", Spacing::Alone, sp);
  out_.push_literal(literal, sp);
  out_.close_group(g);
}

// A file that starts with `#!` not followed by `[` (whitespace and plain
// comments aside) starts with a shebang line, which is no part of the code.
std::size_t Lexer::skip_shebang(std::size_t pos, std::size_t& looked_at) const {
  looked_at = pos + 2;
  if (at(pos) != '#' || at(pos + 1) != '!') return pos;
  std::size_t i = pos + 2;
  while (i < n_) {
    const u8 c = s_[i];
    if (kTables.cls[c] == kSpace) {
      ++i;
    } else if (c >= 0x80) {
      int len;
      const char32_t cp = char_at(i, len);
      if (!is_unicode_space(cp)) break;
      i += len;
    } else if (c == '/' && at(i + 1) == '/' &&
               !(at(i + 2) == '!' || (at(i + 2) == '/' && at(i + 3) != '/'))) {
      while (i < n_ && s_[i] != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*' &&
               !(at(i + 2) == '!' || (at(i + 2) == '*' && at(i + 3) != '*' && at(i + 3) != '/'))) {
      std::size_t depth = 1;
      i += 2;
      while (i < n_ && depth) {
        if (s_[i] == '/' && at(i + 1) == '*') {
          ++depth;
          i += 2;
        } else if (s_[i] == '*' && at(i + 1) == '/') {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      }
    } else {
      break;
    }
  }
  looked_at = i + 1;
  if (at(i) == '[' && i < n_) return pos;
  const void* nl = std::memchr(s_ + pos, '\n', n_ - pos);
  return nl ? static_cast<const u8*>(nl) - s_ : n_;
}

bool Lexer::lex_line_comment(std::size_t begin) {
  const bool inner = at(begin + 2) == '!';
  const bool outer = at(begin + 2) == '/' && at(begin + 3) != '/';
  const void* nl = std::memchr(s_ + begin, '\n', n_ - begin);
  const std::size_t end = nl ? static_cast<const u8*>(nl) - s_ : n_;
  if (inner || outer) {
    std::size_t ce = end;
    if (ce > begin + 3 && s_[ce - 1] == '\r') --ce;
    if (ce > begin + 3) {
      if (const void* cr = std::memchr(s_ + begin + 3, '\r', ce - begin - 3))
        return fail(static_cast<const u8*>(cr) - s_, "bare CR not allowed in doc-comment");
    }
    push_doc(begin, end, begin + 3, ce, inner);
  }
  pos_ = end;
  return true;
}

bool Lexer::lex_block_comment(std::size_t begin) {
  const bool inner = at(begin + 2) == '!';
  const bool outer = at(begin + 2) == '*' && at(begin + 3) != '*' && at(begin + 3) != '/';
  std::size_t depth = 1;
  std::size_t i = begin + 2;
  while (i < n_) {
    const u8 c = s_[i++];
    if (c == '/' && i < n_ && s_[i] == '*') {
      ++i;
      ++depth;
    } else if (c == '*' && i < n_ && s_[i] == '/') {
      ++i;
      if (--depth == 0) break;
    }
  }
  if (depth != 0) {
    return fail(begin, inner || outer ? "unterminated block doc-comment" : "unterminated block comment", 2);
  }
  if (inner || outer) {
    const std::size_t cb = begin + 3;
    const std::size_t ce = i - 2;
    for (std::size_t k = cb; k < ce; ++k) {
      if (s_[k] == '\r' && !(k + 1 < ce && s_[k + 1] == '\n')) {
        return fail(k, "bare CR not allowed in block doc-comment");
      }
    }
    push_doc(begin, i, cb, ce, inner);
  }
  pos_ = i;
  return true;
}

}  // namespace
}  // namespace wembic::lexing

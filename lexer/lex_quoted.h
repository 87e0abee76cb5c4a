// Strings, characters and lifetimes: quoted and raw strings in their plain,
// byte and C forms with their escapes checked, character and byte literals,
// and lifetimes, which begin with the same quote as a character literal.
// Part of the lexer's one translation unit (see lex_state.h).
#pragma once

#include "lexer/lex_state.h"

namespace wembic::lexing {
namespace {

// Emits the whole literal, prefix, quotes and suffix included, after lex_quoted or lex_raw has
// checked it. Without has_cr the text is a plain slice of the source and nothing is copied. The
// span covers the source bytes in both cases, so it can be longer than the text.
void Lexer::push_literal(std::size_t begin, std::size_t end, bool has_cr) {
  std::string_view text = slice(begin, end);
  if (has_cr) {
    // The compiler reads a source file with CRLF line ends as LF.
    std::string copy;
    copy.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only a CR directly before an LF is dropped: a quoted a, CR, LF, b is 6 bytes in the source
      // and 5 in the token.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      copy.push_back(text[i]);
    }
    // copy dies with this block, so text has to point at the stored bytes before it is pushed.
    text = out_.store(copy);
  }
  out_.push_literal(text, span(begin, end));
}

// One escape after a backslash at i (i points at the backslash).
bool Lexer::check_escape(std::size_t& i, std::size_t e, Mode mode, char32_t& value) {
  // Kept so that errors can cover the escape from its backslash on. On success i ends just past
  // the escape, which is how check_escaped and lex_quote go on from there.
  const std::size_t start = i;
  ++i;
  if (i >= e) return fail(start, "unknown character escape");
  const u8 c = s_[i++];
  switch (c) {
    case 'n':
      value = '\n';
      return true;
    case 'r':
      value = '\r';
      return true;
    case 't':
      value = '\t';
      return true;
    case '\\':
      value = '\\';
      return true;
    case '\'':
      value = '\'';
      return true;
    case '"':
      value = '"';
      return true;
    case '0':
      value = 0;
      return true;
    case 'x': {
      if (i >= e) return fail(start, "numeric character escape is too short", i - start);
      if (!is_hex(s_[i]))
        return fail(i,
                    cat({"invalid character in numeric character escape: `", quoted_char(char_at(i)), "`"}));
      if (i + 1 >= e) return fail(start, "numeric character escape is too short", i + 1 - start);
      if (!is_hex(s_[i + 1])) {
        return fail(i + 1, cat({"invalid character in numeric character escape: `",
                                quoted_char(char_at(i + 1)), "`"}));
      }
      // Two digits exactly: `\x41` gives 4 * 16 + 1 = 65, and a third digit would be ordinary
      // text.
      value = hex_value(s_[i]) * 16 + hex_value(s_[i + 1]);
      i += 2;
      // Where high bytes are not allowed, `\x7f` is the largest value; 4 is the length of `\xNN`.
      if (value >= 0x80 && !allows_high_bytes(mode)) return fail(start, "out of range hex escape", 4);
      return true;
    }
    case 'u': {
      if (i >= e || s_[i] != '{') return fail(start, "incorrect unicode escape sequence", 2);
      ++i;
      if (i >= e) return fail(start, "unterminated unicode escape", i - start);
      // Only a leading `_` is refused; later ones are skipped in the loop and do not count as
      // digits.
      if (s_[i] == '_') return fail(i, "invalid start of unicode escape: `_`");
      if (s_[i] == '}') return fail(start, "empty unicode escape", i + 1 - start);
      std::uint32_t v = 0;
      int digits = 0;
      for (;;) {
        if (i >= e) return fail(start, "unterminated unicode escape", i - start);
        const u8 d = s_[i];
        if (d == '}') {
          ++i;
          break;
        }
        ++i;
        if (d == '_') continue;
        if (!is_hex(d)) {
          // i has already moved past the offending byte, hence i - 1.
          return fail(i - 1,
                      cat({"invalid character in unicode escape: `", quoted_char(char_at(i - 1)), "`"}));
        }
        if (++digits <= 6) v = v * 16 + hex_value(d);
      }
      if (digits > 6) return fail(start, "overlong unicode escape", i - start);
      // Tested after the scan, so a malformed escape in a byte string is reported as malformed
      // first.
      if (!allows_unicode(mode)) {
        return fail(start, "unicode escape in byte string", i - start);
      }
      // Surrogates and values above 0x10FFFF are not Unicode scalar values, so no char can hold
      // them.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return fail(start, "invalid unicode character escape", i - start);
      value = v;
      return true;
    }
    default: {
      int len;
      const char32_t ch = char_at(i - 1, len);
      return fail(i - 1, cat({"unknown character escape: `", quoted_char(ch), "`"}), len);
    }
  }
}

// Checks a byte of a literal's text other than an escape or a CRLF: a bare
// CR, a NUL in a C string and non-ASCII in a byte string are errors.
bool Lexer::check_plain(std::size_t k, Mode mode, bool raw) {
  // Looks at one byte and refuses every CR, so callers must step over a CRLF before they call it.
  const u8 c = s_[k];
  if (c == '\r') {
    return fail(k, raw                     ? "bare CR not allowed in raw string"
                   : mode == Mode::ByteStr ? "bare CR not allowed in byte string literal"
                                           : "bare CR not allowed in string, use `\\r` instead");
  }
  if (c == 0 && mode == Mode::CStr) return fail(k, "null characters in C string literals are not supported");
  if (c >= 0x80 && mode == Mode::ByteStr) {
    int len;
    char_at(k, len);
    return fail(
        k,
        raw ? "non-ASCII character in raw byte string literal" : "non-ASCII character in byte string literal",
        len);
  }
  return true;
}

// Checks the contents [b, e) of a non-raw string-like literal.
bool Lexer::check_escaped(std::size_t b, std::size_t e, Mode mode) {
  // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or above
  // and never look like a backslash, CR or LF.
  for (std::size_t i = b; i < e;) {
    const u8 c = s_[i];
    if (c == '\\') {
      if (i + 1 < e && (s_[i + 1] == '\n' || (s_[i + 1] == '\r' && i + 2 < e && s_[i + 2] == '\n'))) {
        // A line continuation skips the newline and the next line's indent.
        i += 1;
        while (i < e && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n' || s_[i] == '\r')) ++i;
        continue;
      }
      char32_t v;
      // check_escape moves i, and the NUL error below needs the start of the escape.
      const std::size_t at_escape = i;
      if (!check_escape(i, e, mode, v)) return false;
      if (mode == Mode::CStr && v == 0) {
        return fail(at_escape, "null characters in C string literals are not supported", i - at_escape);
      }
      continue;
    }
    if (c == '\r' && i + 1 < e && s_[i + 1] == '\n') {
      i += 2;
      continue;
    }
    if (!check_plain(i, mode, false)) return false;
    ++i;
  }
  return true;
}

// `"..."`, `b"..."`, `c"..."`: open is the offset of the opening quote.
bool Lexer::lex_quoted(std::size_t begin, std::size_t open, Mode mode) {
  // Works in two passes: this loop finds the closing quote and notes what it met, then
  // check_escaped reads the contents again, but only if something special was seen.
  std::size_t i = open + 1;
  bool special = false;  // a backslash, CR, NUL or non-ASCII byte inside
  bool has_cr = false;
  for (;;) {
    const bool* stop = kTables.string_stop[mode == Mode::ByteStr ? 1 : 0];
    while (i < n_ && !stop[s_[i]]) ++i;
    if (i >= n_) {
      const char* what = mode == Mode::ByteStr ? "unterminated double quote byte string"
                         : mode == Mode::CStr  ? "unterminated C string"
                                               : "unterminated double quote string";
      return fail(open, what);
    }
    const u8 c = s_[i];
    if (c == '"') break;
    special = true;
    // Only these two pairs matter for finding the end. In `"a\\"` the two backslashes are skipped
    // together, so the quote after them closes the string; other escapes are left to
    // check_escaped.
    if (c == '\\' && i + 1 < n_ && (s_[i + 1] == '\\' || s_[i + 1] == '"')) {
      i += 2;
    } else {
      if (c == '\r') has_cr = true;
      ++i;
    }
  }
  const std::size_t close = i;
  if (special && !check_escaped(open + 1, close, mode)) return false;
  std::size_t end;
  if (!quoted_suffix(close + 1, end)) return false;
  push_literal(begin, end, has_cr);
  pos_ = end;
  return true;
}

// `r#"..."#` and its byte and C forms: hashes_at is the offset after the r.
bool Lexer::lex_raw(std::size_t begin, std::size_t hashes_at, Mode mode) {
  std::size_t i = hashes_at;
  while (i < n_ && s_[i] == '#') ++i;
  // May be 0, for `r"..."`; the first quote met then closes the string.
  const std::size_t hashes = i - hashes_at;
  if (i >= n_ || s_[i] != '"') {
    const char32_t c = i < n_ ? char_at(i) : U' ';
    return fail(
        begin,
        cat({"found invalid character; only `#` is allowed in raw string delimitation: ", quoted_char(c)}),
        i - begin);
  }
  const std::size_t content = i + 1;
  i = content;
  std::size_t close = 0;
  for (;;) {
    const void* q = i < n_ ? std::memchr(s_ + i, '"', n_ - i) : nullptr;
    // The error covers the opening only: for `r##"` that is 1 + 2 + 1 = 4 bytes.
    if (!q) return fail(begin, "unterminated raw string", hashes_at - begin + hashes + 1);
    close = static_cast<const u8*>(q) - s_;
    std::size_t k = close + 1;
    std::size_t h = 0;
    while (h < hashes && k < n_ && s_[k] == '#') ++h, ++k;
    // Too few hashes make the quote part of the contents, and the search resumes after them. In
    // `r##"a"#b"##` the first inner quote has one hash of two, so the scan goes on at b. On a
    // match, i is where a suffix may start.
    i = k;
    if (h == hashes) break;
  }
  // Tested once the end is known, so an unterminated string with too many hashes is reported as
  // unterminated.
  if (hashes > 255) {
    return fail(
        begin,
        cat({"too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but found ",
             std::to_string(hashes)}),
        hashes_at - begin + hashes);
  }
  bool has_cr = false;
  for (std::size_t k = content; k < close; ++k) {
    const u8 c = s_[k];
    if (c == '\r' && k + 1 < close && s_[k + 1] == '\n') {
      has_cr = true;
      continue;
    }
    if (!check_plain(k, mode, true)) return false;
  }
  std::size_t end;
  if (!quoted_suffix(i, end)) return false;
  push_literal(begin, end, has_cr);
  pos_ = end;
  return true;
}

// After `'` (at begin, or at begin + 1 for `b'`): a lifetime or a char
// literal, told apart the way the compiler does.
bool Lexer::lex_quote(std::size_t begin) {
  const bool byte = s_[begin] == 'b';
  const std::size_t q = begin + (byte ? 1 : 0);
  int len1;
  const char32_t first = char_at(q + 1, len1);
  const char32_t second = len1 ? char_at(q + 1 + len1) : 0;
  // `'a'` has a quote as its second character and is a char literal; `'a,` is a lifetime. Digits
  // come in here too, so that `'1a` gets its own error below.
  if (!byte && len1 && second != '\'' && (is_id_start(first) || (first >= '0' && first <= '9'))) {
    // A lifetime, unless an identifier-like run ends in a quote (`'ab'`).
    if (first == 'r' && second == '#') {
      int len3;
      const char32_t third = char_at(q + 3, len3);
      // If no identifier follows the `#`, control falls through and the `#` is reported as ending
      // an unknown prefix.
      if (len3 && is_id_start(third)) {
        const std::size_t end = skip_ident_continue(q + 3 + len3);
        const std::string_view name = slice(q + 3, end);
        if (cannot_be_raw(name)) {
          return fail(begin, cat({"`", name, "` cannot be a raw lifetime"}), end - begin);
        }
        const SpanId sp = span(begin, end);
        // A lifetime becomes two tokens, a joint `'` and an identifier, which share one span.
        push_punct(begin, Spacing::Joint, sp);
        out_.push_ident(ident_text(q + 1, q + 3, end), sp);
        pos_ = end;
        return true;
      }
    }
    const std::size_t end = skip_ident_continue(q + 1 + len1);
    // Comes before the digit test, so `'12'` is reported as having too many characters.
    if (at(end) == '\'') {
      return fail(begin, "character literal may only contain one codepoint", end + 1 - begin);
    }
    if (first >= '0' && first <= '9') {
      return fail(begin, "lifetimes cannot start with a number", end - begin);
    }
    if (at(end) == '#') {
      return fail(begin, cat({"prefix `", slice(begin, end), "` is unknown"}), end - begin);
    }
    const SpanId sp = span(begin, end);
    push_punct(begin, Spacing::Joint, sp);
    out_.push_ident(ident_text(q + 1, q + 1, end), sp);
    pos_ = end;
    return true;
  }
  // A char literal: scanned as the compiler scans it, so an unterminated one
  // stops at the line end or at a `/`.
  std::size_t i = q + 1;
  bool terminated = false;
  // Taking the third byte as the close lets `'/'` through, and lets `'''` reach the
  // must-be-escaped error instead of reading as empty. A backslash is left out because the quote
  // after it is escaped.
  if (len1 && second == '\'' && first != '\\') {
    i = q + 1 + len1 + 1;
    terminated = true;
  } else {
    while (i < n_) {
      const u8 c = s_[i];
      if (c == '\'') {
        ++i;
        terminated = true;
        break;
      }
      if (c == '/') break;
      if (c == '\n' && at(i + 1) != '\'') break;
      if (c == '\\') {
        // The character after a backslash is skipped whole, so `\'` does not end the literal.
        ++i;
        if (i < n_) {
          int l;
          char_at(i, l);
          i += l;
        }
        continue;
      }
      int l;
      char_at(i, l);
      i += l;
    }
  }
  if (!terminated) {
    return fail(q, byte ? "unterminated byte constant" : "unterminated character literal");
  }
  const Mode mode = byte ? Mode::Byte : Mode::Char;
  const std::size_t cb = q + 1;
  // Both scans leave i one past the closing quote, so ce is the quote's offset.
  const std::size_t ce = i - 1;
  if (cb == ce) return fail(cb, byte ? "empty byte literal" : "empty character literal");
  std::size_t k = cb;
  const u8 c = s_[k];
  if (c == '\\') {
    char32_t v;
    if (!check_escape(k, ce, mode, v)) return false;
  } else if (c == '\n' || c == '\t' || c == '\'') {
    return fail(k, cat({byte ? "byte" : "character", " constant must be escaped: `", quoted_char(c), "`"}));
  } else if (c == '\r') {
    return fail(k, cat({"bare CR not allowed in ", byte ? "byte" : "character", " literal"}));
  } else {
    int l;
    char_at(k, l);
    if (byte && c >= 0x80) return fail(k, "non-ASCII character in byte literal", l);
    k += l;
  }
  // k is now past exactly one character or escape. In `b'ab'` it is cb + 1 while ce is cb + 2, so
  // the literal is refused.
  if (k != ce) {
    return fail(
        begin,
        byte ? "byte literal may only contain one byte" : "character literal may only contain one codepoint",
        i - begin);
  }
  std::size_t end;
  if (!quoted_suffix(i, end)) return false;
  // The slice can be pushed directly, without push_literal: contents holding a CR have been
  // refused by now.
  out_.push_literal(slice(begin, end), span(begin, end));
  pos_ = end;
  return true;
}

}  // namespace
}  // namespace wembic::lexing

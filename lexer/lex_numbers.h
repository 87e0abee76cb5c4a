// Integer and float literals, scanned as the compiler scans them (a suffix
// is any identifier directly after the digits; `1.` is a float, `1..2` and
// `1.foo` an integer and a dot) and checked as it checks them while it
// tokenizes (digits for the base, exponents, no float in another base).
// Part of the lexer's one translation unit (see lex_state.h).
#pragma once

#include "lexer/lex_state.h"

namespace wembic::lexing {
namespace {

bool Lexer::lex_number(std::size_t begin) {
  std::size_t i = begin + 1;
  int base = 10;
  const auto eat_decimal = [&]() {
    bool any = false;
    for (; i < n_; ++i) {
      const u8 c = s_[i];
      if (c == '_') continue;
      if (c < '0' || c > '9') break;
      any = true;
    }
    return any;
  };
  const auto eat_hex = [&]() {
    bool any = false;
    for (; i < n_; ++i) {
      const u8 c = s_[i];
      if (c == '_') continue;
      if (!is_hex(c)) break;
      any = true;
    }
    return any;
  };
  bool is_float = false;
  bool empty_exponent = false;
  bool done = false;
  if (s_[begin] == '0') {
    const u8 c = at(i);
    if (c == 'b' || c == 'o' || c == 'x') {
      base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
      ++i;
      if (!(base == 16 ? eat_hex() : eat_decimal())) {
        i = skip_suffix(i);
        return fail(begin, "no valid digits found for number", i - begin);
      }
    } else if ((c >= '0' && c <= '9') || c == '_') {
      eat_decimal();
    } else if (c != '.' && c != 'e' && c != 'E') {
      done = true;
    }
  } else {
    eat_decimal();
  }
  const auto eat_exponent = [&]() {
    ++i;  // e or E
    if (at(i) == '-' || at(i) == '+') ++i;
    return eat_decimal();
  };
  const std::size_t digits_end = i;
  if (!done) {
    const u8 c = at(i);
    if (c == '.' && at(i + 1) != '.' && !is_id_start(char_at(i + 1))) {
      // `1.` and `1.5` are floats; `1..2` and `1.foo` are an integer and a dot.
      is_float = true;
      ++i;
      if (at(i) >= '0' && at(i) <= '9') {
        eat_decimal();
        if (at(i) == 'e' || at(i) == 'E') empty_exponent = !eat_exponent();
      }
    } else if (c == 'e' || c == 'E') {
      is_float = true;
      empty_exponent = !eat_exponent();
    }
  }
  const std::size_t end = skip_suffix(i);
  if (is_float) {
    if (empty_exponent) return fail(begin, "expected at least one digit in exponent", end - begin);
    if (base != 10) {
      const char* name = base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary";
      return fail(begin, cat({name, " float literal is not supported"}), end - begin);
    }
  } else if (base == 2 || base == 8) {
    for (std::size_t k = begin + 2; k < digits_end; ++k) {
      const u8 c = s_[k];
      if (c != '_' && c - '0' >= base) {
        return fail(k, cat({"invalid digit for a base ", std::to_string(base), " literal"}));
      }
    }
  }
  out_.push_literal(slice(begin, end), span(begin, end));
  pos_ = end;
  return true;
}

}  // namespace
}  // namespace wembic::lexing

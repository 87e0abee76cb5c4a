#include "host/token_kind.h"

#include <cstring>

namespace wembic {
namespace {

struct Word {
  const char* text;
  Tok kind;
};

// Keywords by length, so a lookup compares against a handful at most.
constexpr Word kLen1[] = {{"_", Tok::Underscore}};
constexpr Word kLen2[] = {
    {"as", Tok::As}, {"do", Tok::Do}, {"fn", Tok::Fn}, {"if", Tok::If}, {"in", Tok::In}};
constexpr Word kLen3[] = {{"box", Tok::Box}, {"dyn", Tok::Dyn}, {"for", Tok::For}, {"gen", Tok::Gen},
                          {"let", Tok::Let}, {"mod", Tok::Mod}, {"mut", Tok::Mut}, {"pub", Tok::Pub},
                          {"raw", Tok::Raw}, {"ref", Tok::Ref}, {"try", Tok::Try}, {"use", Tok::Use}};
constexpr Word kLen4[] = {{"Self", Tok::SelfType},  {"auto", Tok::Auto}, {"else", Tok::Else},
                          {"enum", Tok::Enum},      {"impl", Tok::Impl}, {"loop", Tok::Loop},
                          {"move", Tok::Move},      {"priv", Tok::Priv}, {"safe", Tok::Safe},
                          {"self", Tok::SelfValue}, {"true", Tok::True}, {"type", Tok::Type}};
constexpr Word kLen5[] = {{"async", Tok::Async}, {"await", Tok::Await}, {"break", Tok::Break},
                          {"const", Tok::Const}, {"crate", Tok::Crate}, {"false", Tok::False},
                          {"final", Tok::Final}, {"macro", Tok::Macro}, {"match", Tok::Match},
                          {"super", Tok::Super}, {"trait", Tok::Trait}, {"union", Tok::Union},
                          {"where", Tok::Where}, {"while", Tok::While}, {"yield", Tok::Yield}};
constexpr Word kLen6[] = {{"become", Tok::Become}, {"extern", Tok::Extern}, {"return", Tok::Return},
                          {"static", Tok::Static}, {"struct", Tok::Struct}, {"typeof", Tok::Typeof},
                          {"unsafe", Tok::Unsafe}};
constexpr Word kLen7[] = {{"default", Tok::Default}, {"unsized", Tok::Unsized}, {"virtual", Tok::Virtual}};
constexpr Word kLen8[] = {
    {"abstract", Tok::Abstract}, {"continue", Tok::Continue}, {"override", Tok::Override}};
constexpr Word kLen11[] = {{"macro_rules", Tok::MacroRules}};

template <std::size_t N>
Tok find(const Word (&words)[N], std::string_view text) {
  for (const Word& w : words)
    if (std::memcmp(w.text, text.data(), text.size()) == 0) return w.kind;
  return Tok::Ident;
}

}  // namespace

Tok word_kind(std::string_view text) {
  switch (text.size()) {
    case 1:
      return find(kLen1, text);
    case 2:
      return find(kLen2, text);
    case 3:
      return find(kLen3, text);
    case 4:
      return find(kLen4, text);
    case 5:
      return find(kLen5, text);
    case 6:
      return find(kLen6, text);
    case 7:
      return find(kLen7, text);
    case 8:
      return find(kLen8, text);
    case 11:
      return find(kLen11, text);
    default:
      return Tok::Ident;
  }
}

Tok punct_kind(char c) {
  switch (c) {
    case '!':
      return Tok::Bang;
    case '#':
      return Tok::Pound;
    case '$':
      return Tok::Dollar;
    case '%':
      return Tok::Percent;
    case '&':
      return Tok::Amp;
    case '\'':
      return Tok::Quote;
    case '*':
      return Tok::Star;
    case '+':
      return Tok::Plus;
    case ',':
      return Tok::Comma;
    case '-':
      return Tok::Minus;
    case '.':
      return Tok::Dot;
    case '/':
      return Tok::Slash;
    case ':':
      return Tok::Colon;
    case ';':
      return Tok::Semi;
    case '<':
      return Tok::Lt;
    case '=':
      return Tok::Eq;
    case '>':
      return Tok::Gt;
    case '?':
      return Tok::Question;
    case '@':
      return Tok::At;
    case '^':
      return Tok::Caret;
    case '|':
      return Tok::Pipe;
    case '~':
      return Tok::Tilde;
    default:
      return Tok::OtherPunct;
  }
}

}  // namespace wembic

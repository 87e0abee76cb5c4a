#include "host/token_kind.h"

#include <cstring>

namespace wembic {
namespace {

struct Word {
  std::string_view text;
  Tok kind;
};

constexpr Word kWords[] = {
    {"_", Tok::Underscore},
    {"as", Tok::As},
    {"do", Tok::Do},
    {"fn", Tok::Fn},
    {"if", Tok::If},
    {"in", Tok::In},
    {"box", Tok::Box},
    {"dyn", Tok::Dyn},
    {"for", Tok::For},
    {"gen", Tok::Gen},
    {"let", Tok::Let},
    {"mod", Tok::Mod},
    {"mut", Tok::Mut},
    {"pub", Tok::Pub},
    {"raw", Tok::Raw},
    {"ref", Tok::Ref},
    {"try", Tok::Try},
    {"use", Tok::Use},
    {"Self", Tok::SelfType},
    {"auto", Tok::Auto},
    {"else", Tok::Else},
    {"enum", Tok::Enum},
    {"impl", Tok::Impl},
    {"loop", Tok::Loop},
    {"move", Tok::Move},
    {"priv", Tok::Priv},
    {"safe", Tok::Safe},
    {"self", Tok::SelfValue},
    {"true", Tok::True},
    {"type", Tok::Type},
    {"async", Tok::Async},
    {"await", Tok::Await},
    {"break", Tok::Break},
    {"const", Tok::Const},
    {"crate", Tok::Crate},
    {"false", Tok::False},
    {"final", Tok::Final},
    {"macro", Tok::Macro},
    {"match", Tok::Match},
    {"super", Tok::Super},
    {"trait", Tok::Trait},
    {"union", Tok::Union},
    {"where", Tok::Where},
    {"while", Tok::While},
    {"yield", Tok::Yield},
    {"become", Tok::Become},
    {"extern", Tok::Extern},
    {"return", Tok::Return},
    {"static", Tok::Static},
    {"struct", Tok::Struct},
    {"typeof", Tok::Typeof},
    {"unsafe", Tok::Unsafe},
    {"default", Tok::Default},
    {"unsized", Tok::Unsized},
    {"virtual", Tok::Virtual},
    {"abstract", Tok::Abstract},
    {"continue", Tok::Continue},
    {"override", Tok::Override},
    {"macro_rules", Tok::MacroRules},
};

// Every identifier is looked up once, as it is appended to a stream, so the
// lookup is a hash of its length and two letters into an open table:
// usually one comparison, often only of the length.
constexpr std::size_t kSlots = 256;

constexpr std::size_t slot_of(std::string_view text) {
  return (text.size() * 37 + static_cast<unsigned char>(text[0]) * 5 +
          static_cast<unsigned char>(text[text.size() - 1])) %
         kSlots;
}

struct Table {
  Word slots[kSlots] = {};
  constexpr Table() {
    for (const Word& w : kWords) {
      std::size_t i = slot_of(w.text);
      while (!slots[i].text.empty()) i = (i + 1) % kSlots;
      slots[i] = w;
    }
  }
};

constexpr Table kTable;

}  // namespace

Tok word_kind(std::string_view text) {
  if (text.empty() || text.size() > 11) return Tok::Ident;
  for (std::size_t i = slot_of(text);; i = (i + 1) % kSlots) {
    const Word& w = kTable.slots[i];
    if (w.text.empty()) return Tok::Ident;
    if (w.text.size() == text.size() && std::memcmp(w.text.data(), text.data(), text.size()) == 0)
      return w.kind;
  }
}

}  // namespace wembic

// Prints a token stream as readable Rust source: statements and items on
// their own lines, brace groups indented, spaces where rustfmt would put
// them. Used for the code the macro writes; the user's own code is copied
// from the file as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/token.h"
#include "src/lib.h"

namespace wembic::tools {

class SourcePrinter {
 public:
  // Appends the trees of [begin, end) of stream to out, each line starting
  // with indent. shape, if given, is that of the written items at begin (see
  // WrittenShape).
  void print(const TokenStream& stream, std::size_t begin, std::size_t end, const std::string& indent,
             std::string& out, const WrittenShape* shape = nullptr);

  // Where each line breaks and each space goes depends on the tokens'
  // kinds, spacing and punctuation, never on the text of a plain
  // identifier or a literal; and the macro writes the same items again and
  // again with other names in them. So the text printed for written items
  // of one shape is kept as a layout, with a hole for each such identifier
  // and literal, and later items of that shape and indentation are printed
  // by filling the holes of their names with their own texts.
  struct Text {
    std::uint32_t token;  // index from the sequence's start
    std::uint32_t at;     // where the text is: Layout::text for a hole, else Layout::texts
    std::uint32_t size;
  };
  struct Layout {
    std::uint32_t shape = WrittenShape::kNone;  // of the written items it was printed from
    std::string indent;
    std::vector<std::uint32_t> keys;  // each token's kind, grammar kind, delimiter and spacing
    std::vector<Text> holes;          // in the order of the tokens (and of the text)
    std::vector<Text> fixed;          // every other token with a text
    std::string texts;
    std::string text;  // as printed
  };

 private:
  // The layout of the shape that the names fit, if any; differing_ then
  // lists the holes whose texts differ from the layout's.
  const Layout* find_shape(const Token* tokens, std::size_t n, const std::string& indent,
                           const WrittenShape& shape);
  bool name_fits(const Layout& layout, const Token* tokens, std::uint32_t name);
  void fill(const Layout& layout, const Token* tokens, std::string& out) const;
  void remember(const TokenStream& stream, std::size_t begin, std::size_t end, const std::string& indent,
                std::string_view printed, std::vector<Text> holes, std::uint32_t shape);

  std::vector<Layout> layouts_;
  std::size_t next_evicted_ = 0;
  std::vector<const Text*> differing_;
};

}  // namespace wembic::tools

// Prints a token stream as readable Rust source: statements and items on
// their own lines, brace groups indented, spaces where rustfmt would put
// them. Used for the code the macro writes; the user's own code is copied
// from the file as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/token.h"

namespace wembic::tools {

class SourcePrinter {
 public:
  // Appends the trees of [begin, end) of stream to out, each line starting
  // with indent.
  void print(const TokenStream& stream, std::size_t begin, std::size_t end, const std::string& indent,
             std::string& out);

 public:
  // Where each line breaks and each space goes depends on the tokens'
  // kinds, spacing and punctuation, never on the text of a plain
  // identifier or a literal; and the macro writes the same items again and
  // again with other names in them. So the text printed for a sequence of
  // tokens is kept as a layout, with a hole for each such identifier and
  // literal, and a later sequence of the same shape is printed by filling
  // the holes with its own texts.
  struct Shape {
    std::uint32_t key;  // kind, grammar kind, delimiter, spacing
    bool hole;
    std::uint32_t text_at;  // not a hole: its text, in Layout::texts
    std::uint32_t text_size;
  };
  struct Hole {
    std::uint32_t token;  // index from the sequence's start
    std::size_t at;       // where its text starts in Layout::text
    std::size_t size;     // and its size there
  };
  struct Layout {
    std::string indent;
    std::vector<Shape> shapes;
    std::string texts;
    std::string text;
    std::vector<Hole> holes;
  };

 private:
  const Layout* find(const TokenStream& stream, std::size_t begin, std::size_t end,
                     const std::string& indent) const;
  static void fill(const Layout& layout, const TokenStream& stream, std::size_t begin, std::string& out);

  std::vector<Layout> layouts_;
  std::size_t next_evicted_ = 0;
};

}  // namespace wembic::tools

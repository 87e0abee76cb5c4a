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
  // Appends written items of a shape printed before from their names alone
  // (as an expansion that asked for ExpandedParts::Names gives them), as
  // print() would print the items; false, with nothing appended, when no
  // layout kept fits them.
  bool print_names(const TokenStream& names, const std::string& indent, std::string& out,
                   const WrittenShape& shape);

  // Where each line breaks and each space goes depends on the tokens'
  // kinds, spacing and punctuation, never on the text of a plain
  // identifier or a literal; and the macro writes the same items again and
  // again with other names in them. So the text printed for written items
  // of one shape is kept as a layout, and later items of that shape and
  // indentation are printed from it with their own names written into it.
  // Two items of one shape differ in their names only (see WrittenShape),
  // so the names are all a layout looks at.

  // Where the printer wrote the text of a plain identifier or a literal.
  struct Hole {
    std::uint32_t token;  // index from the sequence's start
    std::size_t at;       // in the printed text
  };

 private:
  struct Name {
    std::uint32_t token = 0;  // index from the sequence's start
    std::uint32_t key = 0;    // its kind, grammar kind and spacing, as the printer looks at them
    std::string text;
    bool hole = false;   // its text may be replaced by another's
    std::size_t at = 0;  // where text is in the layout's, if it is a hole
  };
  struct Layout {
    std::uint32_t shape = WrittenShape::kNone;  // of the written items it was printed from
    std::size_t size = 0;                       // their entries
    std::string indent;
    Name names[WrittenShape::kMaxNames];
    std::string text;  // as printed
  };

  // The tokens at the shape's name entries, in its order.
  using Named = const Token * [WrittenShape::kMaxNames];

  // The layout of the shape of n entries that the names fit, if any;
  // differing_ then lists the names whose texts differ from the layout's, in
  // the text's order.
  const Layout* find_shape(const Named& named, std::size_t n, const std::string& indent,
                           const WrittenShape& shape);
  bool name_fits(const Name& name, const Token& t);
  void fill(const Layout& layout, const Named& named, std::string& out) const;
  void remember(const Token* tokens, std::size_t n, const std::string& indent, std::string_view printed,
                const std::vector<Hole>& holes, const WrittenShape& shape);

  std::vector<Layout> layouts_;
  std::size_t next_evicted_ = 0;
  std::vector<const Name*> differing_;
};

}  // namespace wembic::tools

// Stored texts live as long as any stream whose entries point into them:
// appended, copied, moved and assigned streams keep the arenas they took
// alive after the streams that made them are gone (ASan and valgrind see a
// text freed too early, or an arena never freed).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/token.h"

namespace wembic {
namespace {

// A stream of one identifier whose text only its own arena holds; long
// enough to leave the arena's inline buffer for a chunk of its own.
TokenStream owned_ident(const std::string& name) {
  TokenStream s;
  s.push_ident(s.store(name + std::string(5000, 'x')), kCallSite);
  return s;
}

std::string_view name_of(const Token& t) {
  return t.text.substr(0, t.text.size() - 5000);
}

TEST(TokenArena, AppendedTextsOutliveTheirStreams) {
  TokenStream out;
  out.push_ident(out.store("own"), kCallSite);
  {
    TokenStream a = owned_ident("a");
    TokenStream b = owned_ident("b");
    out.append(a);
    out.append_tree(b, 0);
    out.append(a);  // an arena already held
    out.append_entries(b, 0, 1);
  }
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].text, "own");
  EXPECT_EQ(name_of(out[1]), "a");
  EXPECT_EQ(name_of(out[2]), "b");
  EXPECT_EQ(name_of(out[3]), "a");
  EXPECT_EQ(name_of(out[4]), "b");
}

// A stream with no arena of its own takes the first one it is handed; the
// stream made from it by copy, move or assignment holds them all.
TEST(TokenArena, CopiesMovesAndAssignmentsKeepEveryArena) {
  TokenStream held;
  {
    TokenStream first;
    first.append(owned_ident("a"));
    first.append(owned_ident("b"));
    TokenStream copy(first);
    TokenStream moved(std::move(first));
    TokenStream assigned = owned_ident("c");
    assigned = copy;
    const TokenStream& same = assigned;
    assigned = same;  // self-assignment keeps what it had
    held = std::move(assigned);
    held.append(moved);
    EXPECT_EQ(name_of(copy[1]), "b");
  }
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(name_of(held[0]), "a");
  EXPECT_EQ(name_of(held[1]), "b");
  EXPECT_EQ(name_of(held[2]), "a");
  EXPECT_EQ(name_of(held[3]), "b");
  // Storing more after taking others' arenas writes into the first held.
  const std::string_view later = held.store("later");
  EXPECT_EQ(later, "later");
}

}  // namespace
}  // namespace wembic

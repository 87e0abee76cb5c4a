// TextView against the standard types the code around the core uses, and
// its few operations at their edges.
#include "host/text_view.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "host/text.h"

namespace wembic {
namespace {

// Usable where the keyword table and the parser's operators are made.
static_assert(TextView("fn") == "fn" && TextView("fn") != "f" && TextView("fn").size() == 2);
static_assert(TextView("a b").find(' ') == 1 && TextView("ab").find(' ') == TextView::npos);
static_assert(TextView("abc").substr(1) == "bc");

TEST(TextView, ComparesWithStandardTypesEitherWay) {
  const TextView fn("fn");
  const std::string_view sv = "fn";
  const std::string s = "fn";
  const std::string other = "fm";
  EXPECT_TRUE(fn == sv && sv == fn && fn == s && s == fn && fn == "fn" && "fn" == fn);
  EXPECT_TRUE(fn != other && other != fn && fn != std::string_view("f") && fn != TextView());
  const Text t("fn");
  EXPECT_TRUE(t == fn && fn == t && t == sv && sv == t && t == s && s == t && t == "fn" && t == Text("fn"));
  EXPECT_TRUE(t != other && other != t && t != Text("f"));
  EXPECT_EQ(TextView(), "");
}

TEST(TextView, ConvertsToAndFromStandardTypes) {
  const std::string s = std::string("a\0b", 3);  // an inner NUL is a character like any other
  const TextView v = s;
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v.data(), s.data());
  const std::string_view sv = v;
  const std::string copy = v;
  EXPECT_EQ(sv, s);
  EXPECT_EQ(copy, s);
  EXPECT_EQ(std::string(Text(v)), s);
  // A buffer's text ends at its NUL, not at the array's end.
  const char buffer[16] = "ab";
  EXPECT_EQ(TextView(buffer).size(), 2u);
  std::ostringstream out;
  out << v << '|' << Text("t");
  EXPECT_EQ(out.str(), std::string("a\0b|t", 5));
}

TEST(TextView, SubstrAndFindStopAtTheEnd) {
  const TextView v("abc");
  EXPECT_EQ(v.substr(1, 5), "bc");
  EXPECT_EQ(v.substr(3), "");
  EXPECT_EQ(v.find('c', 1), 2u);
  EXPECT_EQ(v.find('a', 1), TextView::npos);
  EXPECT_EQ(v.find('a', 9), TextView::npos);
  EXPECT_EQ(v.front(), 'a');
  EXPECT_EQ(v.back(), 'c');
}

}  // namespace
}  // namespace wembic

// The shim's copy of the C ABI's codes (host/shim/bridge.rs) against the
// core's, number for number. Rust cannot include the C header, so this is
// what keeps the two sides in step when a code is added or renumbered.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "host/c_abi.h"

namespace {

// The codes made from the token-kind list: the shim must know every one.
const std::map<std::string, long> kListed = {
#define WEMBIC_RECORD(Kind, CODE, code) {"WEMBIC_" #CODE, WEMBIC_##CODE},
#define WEMBIC_DELIMITER(Name, CODE, code, open, close) {"WEMBIC_" #CODE, WEMBIC_##CODE},
#include "host/token_kind.def"
};

// The rest of host/c_abi.h's codes, which the shim may leave out where it
// needs none (it tells literal forms apart by WEMBIC_STRING_VALUE alone).
const std::map<std::string, long> kOthers = {
    {"WEMBIC_ALONE", WEMBIC_ALONE},
    {"WEMBIC_JOINT", WEMBIC_JOINT},
    {"WEMBIC_LITERAL_TEXT", WEMBIC_LITERAL_TEXT},
    {"WEMBIC_STRING_VALUE", WEMBIC_STRING_VALUE},
    {"WEMBIC_LOCATION_UNKNOWN", WEMBIC_LOCATION_UNKNOWN},
    {"WEMBIC_LOCATED", WEMBIC_LOCATED},
    {"WEMBIC_UNLOCATED", WEMBIC_UNLOCATED},
    {"WEMBIC_OK", WEMBIC_OK},
    {"WEMBIC_NEED_SPANS", WEMBIC_NEED_SPANS},
    {"WEMBIC_FAILED", WEMBIC_FAILED},
};

// Every `const WEMBIC_...: T = value;` of bridge.rs, by name; a value that
// is no plain decimal number is a failure here, not a code skipped.
std::map<std::string, long> bridge_codes() {
  std::ifstream in(WEMBIC_SOURCE_DIR "/host/shim/bridge.rs");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good()) << "cannot read host/shim/bridge.rs";
  const std::string source = text.str();
  const std::regex code(R"((?:^|\n)\s*(?:pub\s+)?const\s+(WEMBIC_\w+)\s*:\s*\w+\s*=\s*([^;]*);)");
  std::map<std::string, long> codes;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), code); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[1], value = (*it)[2];
    EXPECT_FALSE(codes.count(name)) << name << " twice";
    if (std::regex_match(value, std::regex("[0-9]+")))
      codes[name] = std::stol(value);
    else
      ADD_FAILURE() << name << " = " << value << ": not a number this test can read";
  }
  return codes;
}

TEST(AbiCodes, BridgeMatchesTheCore) {
  const std::map<std::string, long> bridge = bridge_codes();
  for (const auto& [name, value] : kListed) {
    ASSERT_TRUE(bridge.count(name)) << "host/shim/bridge.rs has no " << name;
    EXPECT_EQ(bridge.at(name), value) << name;
  }
  for (const auto& [name, value] : bridge) {
    const auto listed = kListed.find(name);
    const auto other = kOthers.find(name);
    if (listed == kListed.end() && other == kOthers.end()) {
      ADD_FAILURE() << "host/shim/bridge.rs has " << name << ", which host/c_abi.h does not";
    } else if (other != kOthers.end()) {
      EXPECT_EQ(value, other->second) << name;
    }
  }
}

}  // namespace

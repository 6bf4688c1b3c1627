// The one JSON reader: every failure is a value with a position, never an exception.
#include <gtest/gtest.h>

#include "bridge/script_message.hpp"
#include "core/json.hpp"

namespace bc {
namespace {

TEST(JsonReader, FailuresAreTextsWithAPosition) {
  struct Case {
    std::string text;
    std::string expected_suffix;
  };
  const std::string huge = "2e" + std::string(50, '6');
  const Case cases[] = {
      {"", " at line 1 column 0"},
      {"{\"a\": }", " at line 1 column 7"},
      {huge, "number out of range at line 1 column 52"},
      {"[1,\n -1e999]", "number out of range at line 2 column 7"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    const std::string& error = parsed.error();
    ASSERT_GE(error.size(), c.expected_suffix.size()) << error;
    EXPECT_EQ(error.substr(error.size() - c.expected_suffix.size()), c.expected_suffix) << c.text;
  }
}

TEST(JsonReader, AScriptMessageWithAnOverflowingNumberIsRefusedNotFatal) {
  // Found by the script-message fuzzer: the reader threw out of the bridge.
  const auto message = parse_script_message("2e" + std::string(50, '6') + "\xd1");
  EXPECT_FALSE(message.ok());
}

}  // namespace
}  // namespace bc

/*
 * Checks the saved window table from its text form to the file on disk. The first tests call the
 * parser and the serializer directly on strings, with small helpers that build a valid record and
 * spoil one field of it. The later tests share a fixture that gives each one its own temporary
 * directory, and there they drive location lookup, reading, atomic replacement and the store's
 * load and save. Two rules run through them: a faulty file yields no table at all, and a failed
 * write leaves neither a damaged target nor a stray temporary file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "window_state/state_file.hpp"
#include "window_state/state_format.hpp"
#include "window_state/state_store.hpp"

namespace bc {
namespace {

namespace fs = std::filesystem;

// The text form of full_record(). The parsing tests compare the two, so a change to one needs the
// same change to the other.
const char* const kFullRecord =
    R"({"width": 800, "height": 600, "x": -10, "y": 20, "prev_x": 5, "prev_y": 6,
        "maximized": true, "visible": false, "decorated": false, "fullscreen": true})";

// The positional order is width, height, x, y, prev_x, prev_y, then maximized, visible, decorated,
// fullscreen. The array form of a record in a file uses the same order.
WindowRecord full_record() {
  return WindowRecord{800, 600, -10, 20, 5, 6, true, false, false, true};
}

// A record text with one field's value replaced.
std::string record_with(const std::string& key, const std::string& value) {
  // These defaults equal the `plain` record in the acceptance test, so replacing a field with its
  // own value, as record_with("x", "3") does, gives a valid text for that record.
  std::map<std::string, std::string> fields = {{"width", "1"},
                                               {"height", "2"},
                                               {"x", "3"},
                                               {"y", "4"},
                                               {"prev_x", "5"},
                                               {"prev_y", "6"},
                                               {"maximized", "false"},
                                               {"visible", "true"},
                                               {"decorated", "true"},
                                               {"fullscreen", "false"}};
  // A name that is not in the map is added rather than replaced, which is how the "extra" case
  // gets an eleventh key.
  fields[key] = value;
  std::string text = "{";
  // The map iterates in name order, so the fields come out as decorated, fullscreen, height and so
  // on. The reader therefore also meets an order that the writer does not produce.
  for (const auto& [name, field] : fields) {
    // The text holds just the opening brace before the first field, so a length above 1 means a
    // separator is due.
    if (text.size() > 1) text += ", ";
    text += "\"" + name + "\": " + field;
  }
  return text + "}";
}

// The record text is pasted in unescaped, so a caller can also pass something that is not a valid
// record.
std::string file_with(const std::string& record) {
  return R"({"main": )" + record + "}";
}

struct Accepted {
  const char* name;
  std::string text;
  StateTable expected;
};

// Unknown keys are skipped together with their nested values, and a known label may come twice. In
// the repeated label case the first record is the full one and the second the plain one, so the
// result shows which of them won. The limits case holds the extreme values that still fit the
// 32-bit fields, and -0 reads as 0.
TEST(WindowStateFileReader, AcceptsWhatTheFormAllows) {
  const WindowRecord plain{1, 2, 3, 4, 5, 6, false, true, true, false};
  const std::vector<Accepted> cases = {
      {"object form", file_with(kFullRecord), {{"main", full_record()}}},
      {"empty table", "{}", {}},
      {"array form",
       R"({"main": [800, 600, -10, 20, 5, 6, true, false, false, true]})",
       {{"main", full_record()}}},
      {"unknown keys of any shape are skipped",
       R"({"main": {"title": {"a": [1, {"b": 2}]}, "width": 1, "height": 2, "x": 3, "y": 4,
          "prev_x": 5, "prev_y": 6, "maximized": false, "visible": true, "zoom": 1.5,
          "decorated": true, "fullscreen": false, "notes": [[], {}], "title": null}})",
       {{"main", plain}}},
      {"repeated label: the later record wins",
       R"({"main": )" + std::string(kFullRecord) + R"(, "main": )" + record_with("x", "3") + "}",
       {{"main", plain}}},
      {"whitespace after the object",
       file_with(kFullRecord) + " \n\t\r\n",
       {{"main", full_record()}}},
      {"field limits",
       R"({"w": {"width": 4294967295, "height": 0, "x": -2147483648, "y": 2147483647,
                 "prev_x": -0, "prev_y": 0, "maximized": false, "visible": true,
                 "decorated": true, "fullscreen": false}})",
       {{"w", WindowRecord{4294967295u, 0, INT32_MIN, INT32_MAX, 0, 0, false, true, true, false}}}},
  };
  for (const auto& c : cases) {
    // The assertion must come before the dereference below, which needs a successful result.
    auto parsed = parse_state_table(c.text);
    ASSERT_TRUE(parsed.ok()) << c.name;
    EXPECT_EQ(*parsed, c.expected) << c.name;
  }
}

// One fault anywhere rejects the table, even when another label holds a good record. Most cases
// start from a valid text and spoil a single thing, so a failure points at one rule. The range
// cases lie one step past the accepted limits: 4294967296 is one more than the largest width, and
// 2147483648 one more than the largest x. A key repeated inside a record is a fault, unlike a
// repeated label.
TEST(WindowStateFileReader, RejectsTheWholeFileOnAnyFault) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a record lacks a key (other labels too are dropped)",
       R"({"other": )" + std::string(kFullRecord) +
           R"(, "main": {"width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,
              "maximized": false, "visible": true, "decorated": true}})"},
      {"a key twice inside a record",
       R"({"main": {"width": 1, "width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5,
          "prev_y": 6, "maximized": false, "visible": true, "decorated": true,
          "fullscreen": false}})"},
      {"array with nine values", R"({"main": [1, 2, 3, 4, 5, 6, false, true, true]})"},
      {"array with eleven values", R"({"main": [1, 2, 3, 4, 5, 6, false, true, true, false, 0]})"},
      {"array value of the wrong type", R"({"main": [1, 2, 3, 4, 5, 6, 0, true, true, false]})"},
      {"negative width", file_with(record_with("width", "-1"))},
      {"width above 32 bits", file_with(record_with("width", "4294967296"))},
      {"x above the signed range", file_with(record_with("x", "2147483648"))},
      {"prev_y below the signed range", file_with(record_with("prev_y", "-2147483649"))},
      {"float for an integer", file_with(record_with("height", "600.0"))},
      {"exponent for an integer", file_with(record_with("x", "1e2"))},
      {"string for an integer", file_with(record_with("y", "\"4\""))},
      {"null for an integer", file_with(record_with("width", "null"))},
      {"number for a boolean", file_with(record_with("maximized", "1"))},
      {"object for a known key", file_with(record_with("visible", "{}"))},
      {"record that is a number", R"({"main": 5})"},
      {"top level array", "[]"},
      {"text after the object", file_with(kFullRecord) + " x"},
      {"a second object", "{} {}"},
      {"empty text", ""},
      {"cut short", file_with(kFullRecord).substr(0, 40)},
      {"an unknown key nested past the reader's depth",
       file_with(record_with("extra", std::string(200, '[') + std::string(200, ']')))},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(parse_state_table(text).ok()) << name;
  }
}

// The layout indents by two spaces per level, keeps the fields in a fixed order and ends without a
// newline. An empty table is the two characters {} with no line break between them. The second
// label contains a quote to show that labels are escaped on writing and, in the round trip at the
// end, unescaped on reading.
TEST(WindowStateFileWriter, WritesTheFixedLayoutByteForByte) {
  EXPECT_EQ(serialize_state_table({}), "{}");
  const StateTable table = {{"main", full_record()},
                            {"q\"uote", WindowRecord{1, 2, 3, 4, 5, 6, false, true, true, false}}};
  EXPECT_EQ(serialize_state_table(table),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 800,\n"
            "    \"height\": 600,\n"
            "    \"x\": -10,\n"
            "    \"y\": 20,\n"
            "    \"prev_x\": 5,\n"
            "    \"prev_y\": 6,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": true\n"
            "  },\n"
            "  \"q\\\"uote\": {\n"
            "    \"width\": 1,\n"
            "    \"height\": 2,\n"
            "    \"x\": 3,\n"
            "    \"y\": 4,\n"
            "    \"prev_x\": 5,\n"
            "    \"prev_y\": 6,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  auto again = parse_state_table(serialize_state_table(table));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, table);
}

// A fresh directory per test, removed afterwards.
class StateFileOnDisk : public ::testing::Test {
 protected:
  // mkdtemp fills in the X characters in place, so the pattern has to be a writable array. The
  // config/app directory is deliberately not made here: a test either calls put() or relies on the
  // writer to create it.
  void SetUp() override {
    char pattern[] = "/tmp/window-state-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    location_ = {root_ + "/config/app", root_ + "/config/app/.window-state.json"};
  }
  void TearDown() override { fs::remove_all(root_); }

  // A file that cannot be opened gives an empty string, the same as an empty file.
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The stream is a temporary, so it is flushed and closed by the end of the statement and the
  // text is on file before the caller goes on.
  static void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Directory iteration has no set order, so comparing the result with a list is sound only while
  // one entry is expected. The comparison then also proves that no temporary file is left beside
  // the target.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(location_.directory)) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  std::string root_;
  StateFileLocation location_;
};

// An absolute XDG_CONFIG_HOME wins. A relative or empty one counts as unset, so "cfg" falls back
// to /home/u/.config.
TEST_F(StateFileOnDisk, ResolvesTheLocationFromTheEnvironment) {
  const auto lookup = [](std::map<std::string, std::string> vars) -> EnvLookup {
    // The map is captured by value because the returned function outlives the parameter it was
    // built from.
    return [vars](const char* name) -> std::optional<std::string> {
      auto found = vars.find(name);
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
  };
  const std::string id = "com.kestrelway.trendcraft.desktop";
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"HOME", "/home/u"}}, "/home/u/.config/" + id},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/" + id},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}}, "/home/u/.config/" + id},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}}, "/home/u/.config/" + id},
  };
  for (const auto& [vars, directory] : cases) {
    auto location = state_file_location(lookup(vars), id, kStateFileName);
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->directory, directory);
    EXPECT_EQ(location->path, directory + "/.window-state.json");
  }
}

TEST_F(StateFileOnDisk, ReadsLargeFilesThroughTheBufferedStream) {
  StateTable table;
  for (int i = 0; i < 200; ++i) table["window-" + std::to_string(i)] = full_record();
  const std::string text = serialize_state_table(table);
  // 3 x 8192 is 24576 bytes. The assertion keeps the test meaningful if the layout ever becomes
  // more compact.
  ASSERT_GT(text.size(), 3u * 8192u);  // crosses several buffer refills
  put(location_.path, text);
  auto read = read_state_file(location_.path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, table);
  EXPECT_FALSE(read_state_file(root_ + "/missing.json").ok());

  // A file beyond any real table is not read at all, however well formed.
  for (int i = 200; i < 5000; ++i) table["window-" + std::to_string(i)] = full_record();
  // The text comes from the same serializer whose smaller output was read successfully above, so
  // its size is what sets it apart.
  const std::string huge = serialize_state_table(table);
  ASSERT_GT(huge.size(), 1024u * 1024u);
  put(location_.path, huge);
  EXPECT_FALSE(read_state_file(location_.path).ok());
}

// The second write meets an existing target and must replace it completely. The writer takes its
// text as it is: {"a": 1} would not parse as a table, yet it is stored unchanged.
TEST_F(StateFileOnDisk, WriteCreatesDirectoriesAndReplacesTheFile) {
  ASSERT_TRUE(write_state_file(location_, "{}").ok());
  EXPECT_EQ(contents(location_.path), "{}");
  ASSERT_TRUE(write_state_file(location_, "{\n  \"a\": 1\n}").ok());
  EXPECT_EQ(contents(location_.path), "{\n  \"a\": 1\n}");
  EXPECT_EQ(entries(), std::vector<std::string>{".window-state.json"});
}

TEST_F(StateFileOnDisk, FailedRenameLeavesNoTemporaryFile) {
  // The target is a directory with content, so the final rename fails.
  fs::create_directories(location_.path + "/keep");
  auto written = write_state_file(location_, "{}");
  ASSERT_FALSE(written.ok());
  // The error has to name the target path, so that a log entry tells which file could not be
  // replaced.
  EXPECT_NE(written.error().find(location_.path), std::string::npos) << written.error();
  EXPECT_EQ(entries(), std::vector<std::string>{".window-state.json"});
  EXPECT_TRUE(fs::exists(location_.path + "/keep"));
}

TEST_F(StateFileOnDisk, FailedWriteKeepsTheOldFile) {
  put(location_.path, "{\"old\": true}");
  // Cap the file size so the temporary file cannot be written in full.
  rlimit saved{};
  // The limit applies to the whole process, so the old value is kept and put back once the write
  // is done.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that
  // write_state_file can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise a lowered hard
  // limit again. The old file is 13 bytes long and was written beforehand, while the new text of
  // 4098 bytes cannot fit in 16.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = write_state_file(location_, std::string(4096, ' ') + "{}");
  // Limit and handler are restored before the checks, because a failing check prints, and that
  // output could be a file under the same limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(contents(location_.path), "{\"old\": true}");
  EXPECT_EQ(entries(), std::vector<std::string>{".window-state.json"});
}

// The state directory would lie below config, which is a regular file here, so creating it fails.
// The obstacle must survive unchanged.
TEST_F(StateFileOnDisk, WriteFailsWhenTheDirectoryCannotBeMade) {
  put(root_ + "/config", "a file where a directory belongs");
  EXPECT_FALSE(write_state_file(location_, "{}").ok());
  EXPECT_EQ(contents(root_ + "/config"), "a file where a directory belongs");
}

TEST_F(StateFileOnDisk, LoadDropsUnknownKeysOnTheNextSave) {
  put(location_.path,
      R"({"main": {"width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false,
          "extra": [1]}})");
  StateStore store;
  store.load(location_);
  ASSERT_EQ(store.table().size(), 1u);
  // With flags 0 nothing is captured from windows, so the save writes exactly what the load kept.
  ASSERT_TRUE(store.save(location_, 0, [](const std::string&) { return nullptr; }).ok());
  EXPECT_EQ(contents(location_.path), serialize_state_table(store.table()));
  EXPECT_EQ(contents(location_.path).find("extra"), std::string::npos);
}

// The table is filled with a stale record before each load. An empty table afterwards therefore
// proves that the load replaced it instead of leaving it alone on failure. Without a location,
// loading just empties the table, but saving reports an error.
TEST_F(StateFileOnDisk, LoadStartsEmptyOnABadFileOrNoLocation) {
  StateStore store;
  store.replace_table({{"stale", full_record()}});
  put(location_.path, "{\"main\": {\"width\": 1}}");
  store.load(location_);
  EXPECT_TRUE(store.table().empty());
  store.replace_table({{"stale", full_record()}});
  store.load(std::nullopt);
  EXPECT_TRUE(store.table().empty());
  EXPECT_FALSE(store.save(std::nullopt, 63, [](const std::string&) { return nullptr; }).ok());
}

}  // namespace
}  // namespace bc

// Configuration, identity and the invoke key.
#include <gtest/gtest.h>

#include <set>

#include "app/invoke_key.hpp"
#include "config/config_record.hpp"
#include "config/places.hpp"
#include "webview/page/logic/page_url.hpp"

namespace bc {
namespace {

// Z85 reads each four bytes as one big-endian number and writes it as five base-85 digits, so
// these eight bytes give ten characters. The first group, 0x864FD26F, is 2253378159; divided by
// 85^4 (52200625) it gives 43, and digit 43 of the alphabet is "H".
TEST(InvokeKey, Z85MatchesTheReferenceVector) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(InvokeKey, IsTwentyZ85CharactersAndDiffersEachTime) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    auto key = make_invoke_key();
    ASSERT_TRUE(key.ok());
    // Five characters for every four bytes, so twenty characters stand for sixteen bytes.
    ASSERT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
    keys.insert(*key);
  }
  // The set drops duplicates, so a size of eight means that no two keys were equal.
  EXPECT_EQ(keys.size(), 8u);
}

TEST(Config, RecordOfThisBuild) {
  const ConfigRecord c = build_config_record("plovex.ai");
  EXPECT_EQ(c.identifier, "com.kestrelway.trendcraft.desktop");
  EXPECT_EQ(c.start_url, "https://www.plovex.ai/?app=trendcraft");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowSettings& w = c.windows[0];
  EXPECT_EQ(w.userAgent->size(), 158u);
  EXPECT_EQ(*w.userAgent, kUserAgent);
  EXPECT_FALSE(w.decorations);
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(*w.minWidth, 900);
  EXPECT_EQ(*w.minHeight, 600);
  // Both upper limits must be unset, which leaves the window free to grow.
  EXPECT_FALSE(w.maxWidth || w.maxHeight);
  // At four bytes a pixel this is 1024 pixels. The loop below starts at offset 3 and steps by
  // four, so it reads only the alpha bytes: the icon must be fully opaque.
  ASSERT_EQ(c.default_window_icon.rgba.size(), 4096u);
  for (std::size_t i = 3; i < 4096; i += 4) ASSERT_EQ(c.default_window_icon.rgba[i], 255);
  // Mostly the window's background colour.
  int red = 0;
  for (std::size_t i = 0; i < 4096; i += 4) {
    const auto* p = &c.default_window_icon.rgba[i];
    if (p[0] == 225 && p[1] == 29 && p[2] == 72) ++red;
  }
  // 512 is half of the 1024 pixels, so more than half must have exactly this colour.
  EXPECT_GT(red, 512);
}

TEST(Config, PackageVersionIsParsed) {
  const PackageInfo p = build_package_info();
  EXPECT_EQ(p.version.major, 1u);
  EXPECT_EQ(p.version.minor, 0u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_TRUE(p.version.pre_release.empty() && p.version.build.empty());
  EXPECT_EQ(p.package_name, "plovex-desktop");

  // The pre-release part runs from the "-" to the "+", and the build part is what follows the "+";
  // both may hold dots of their own.
  auto full = parse_semantic_version("2.10.3-rc.1+build.7");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build, "build.7");
  // In order: a missing patch number, a leading zero, an empty pre-release, an empty build,
  // letters for numbers, and a fourth number.
  for (const char* bad : {"1.0", "01.0.0", "1.0.0-", "1.0.0+", "a.b.c", "1.0.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

// "index.html" stands for the start URL itself, query included. Another relative path is resolved
// against the start URL and loses its query, and an absolute URL passes through unchanged. With no
// start URL the window gets the shell scheme's root.
TEST(Config, PageUrlOfAWindow) {
  const std::optional<std::string> start = "https://www.plovex.ai/?app=trendcraft";
  EXPECT_EQ(*window_page_url("index.html", start), "https://www.plovex.ai/?app=trendcraft");
  EXPECT_EQ(*window_page_url("settings", start), "https://www.plovex.ai/settings");
  EXPECT_EQ(*window_page_url("https://example.org/x?y", start), "https://example.org/x?y");
  EXPECT_EQ(*window_page_url("index.html", std::nullopt), "shell://localhost");
}

TEST(Config, DirectoriesFollowTheXdgRules) {
  const std::string id = "com.kestrelway.trendcraft.desktop";
  struct Case {
    std::optional<std::string> xdg;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "/home/u/.local/share/" + id},
      {"", "/home/u/.local/share/" + id},
      {"relative/data", "/home/u/.local/share/" + id},
      {"/srv/data", "/srv/data/" + id},
  };
  for (const auto& c : cases) {
    // The lookup answers from the case alone and reports every variable but these two as unset, so
    // the real environment of the test run cannot change the result.
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "HOME") return "/home/u";
      if (std::string(name) == "XDG_DATA_HOME") return c.xdg;
      return std::nullopt;
    };
    EXPECT_EQ(data_directory(env, id), c.expected) << c.xdg.value_or("(unset)");
  }
}

}  // namespace
}  // namespace bc

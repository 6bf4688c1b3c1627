// What a download is called on disk, which name it takes beside files already there, and when a
// finished transfer is missing part of its body.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "webview/page/logic/download_file.hpp"
#include "webview/page/logic/download_names.hpp"

namespace bc {
namespace {

TEST(DownloadNames, SuggestedNamesAreMadeSafe) {
  struct Case {
    std::string suggested;
    std::string safe;
  };
  const Case cases[] = {
      {"report.csv", "report.csv"},
      {"Bericht März 2026.pdf", "Bericht März 2026.pdf"},
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b.txt", "a_b.txt"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"", "download"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"tab\there\nnew\x7f.txt", "tab_here_new_.txt"},
      {"\x01\x02", "__"},
      // C1 controls, and the format characters that turn text around: "invoice\u202Efdp.exe"
      // would read as "invoiceexe.pdf".
      {"invoice\u202efdp.exe", "invoice_fdp.exe"},
      {"next\u0085line\u0080\u009f.txt", "next_line__.txt"},
      {"\u061c\u200e\u200f.txt", "___.txt"},
      {"\u202a\u202b\u202c\u202d\u202e", "_____"},
      {"\u2066\u2067\u2068\u2069.pdf", "____.pdf"},
      // Their neighbours are ordinary text.
      {"\u00a0\u061b\u200d\u202f\u2065\u206a.txt", "\u00a0\u061b\u200d\u202f\u2065\u206a.txt"},
      // Invalid UTF-8 never reaches the file system.
      {"bad\xff\xfe.txt", "bad\xef\xbf\xbd\xef\xbf\xbd.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.safe) << c.suggested;
}

TEST(DownloadNames, LongNamesAreCutAtACharacterKeepingTheExtension) {
  // 150 two-byte characters: the cut falls inside one, which must go whole.
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "\xc3\xa4";
  const std::string safe = safe_download_name(stem + ".pdf");
  EXPECT_LE(safe.size(), kMaxDownloadNameBytes);
  EXPECT_EQ(safe, stem.substr(0, 196) + ".pdf");
  EXPECT_TRUE(g_utf8_validate(safe.data(), static_cast<gssize>(safe.size()), nullptr));

  const std::string odd = "x" + stem;  // one byte more: the cut falls mid-character
  const std::string cut = safe_download_name(odd + ".pdf");
  EXPECT_EQ(cut, odd.substr(0, 195) + ".pdf");
  EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));

  // An "extension" as long as a name is not one: the name is simply cut.
  const std::string long_tail = "a." + std::string(300, 'b');
  EXPECT_EQ(safe_download_name(long_tail), long_tail.substr(0, kMaxDownloadNameBytes));
  EXPECT_EQ(safe_download_name(std::string(kMaxDownloadNameBytes, 'c')),
            std::string(kMaxDownloadNameBytes, 'c'));
}

TEST(DownloadNames, NumberedNamesGoBeforeTheExtensionAndStayWithinTheLimit) {
  EXPECT_EQ(numbered_download_name("report.csv", 0), "report.csv");
  EXPECT_EQ(numbered_download_name("report.csv", 1), "report (1).csv");
  EXPECT_EQ(numbered_download_name("report.csv", 12), "report (12).csv");
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_download_name("README", 3), "README (3)");
  const std::string full(kMaxDownloadNameBytes - 4, 'n');
  const std::string numbered = numbered_download_name(full + ".txt", 7);
  EXPECT_EQ(numbered.size(), kMaxDownloadNameBytes);
  EXPECT_EQ(numbered, full.substr(0, kMaxDownloadNameBytes - 8) + " (7).txt");
}

TEST(DownloadNames, ShortTransfersAreThoseMissingAnnouncedBytesWithoutContentCoding) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> announced;
    const char* coding;
    bool is_short;
  };
  const Case cases[] = {
      {100, 100, "", false},
      {99, 100, "", true},
      {0, 100, "", true},
      {100, std::nullopt, "", false},
      {150, 100, "", false},
      {99, 100, "identity", true},
      {99, 100, " Identity ", true},
      // The announced length counts coded bytes; what arrives is decoded.
      {40, 100, "gzip", false},
      {400, 100, "br", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_short_download(c.received, c.announced, c.coding), c.is_short)
        << c.received << " of " << c.announced.value_or(0) << " " << c.coding;
  }
}

class DownloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bc-download-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    GDir* dir = g_dir_open(dir_.c_str(), 0, nullptr);
    while (const char* name = dir ? g_dir_read_name(dir) : nullptr) {
      g_remove((dir_ + "/" + name).c_str());
    }
    if (dir) g_dir_close(dir);
    g_rmdir(dir_.c_str());
  }

  std::string hidden_with(const std::string& contents) {
    auto hidden = reserve_hidden_file(dir_);
    EXPECT_TRUE(hidden) << (hidden ? "" : hidden.error());
    EXPECT_TRUE(g_file_set_contents(hidden->c_str(), contents.data(),
                                    static_cast<gssize>(contents.size()), nullptr));
    return *hidden;
  }

  std::string contents(const std::string& name) {
    gchar* text = nullptr;
    gsize size = 0;
    if (!g_file_get_contents((dir_ + "/" + name).c_str(), &text, &size, nullptr)) return "<none>";
    std::string result(text, size);
    g_free(text);
    return result;
  }

  // The names in the directory.
  std::set<std::string> listing() {
    std::set<std::string> names;
    GDir* dir = g_dir_open(dir_.c_str(), 0, nullptr);
    while (const char* name = dir ? g_dir_read_name(dir) : nullptr) names.insert(name);
    if (dir) g_dir_close(dir);
    return names;
  }

  std::string dir_;
};

// "report (Xa8b2Q).csv": visible, and a name of its own.
bool is_name_of_its_own(const std::string& name) {
  return g_regex_match_simple("^report \\([A-Za-z0-9]{6}\\)\\.csv$", name.c_str(), G_REGEX_DEFAULT,
                              G_REGEX_MATCH_DEFAULT);
}

int refuse(const char*, const char*) {
  return EPERM;
}

// A complete download is never lost: when no name of its sequence can be had, or the file
// system refuses the moves that cannot replace, it keeps a visible name no one else holds, and
// when even that is refused, the hidden one.
TEST_F(DownloadFile, ACompleteFileThatCannotHaveItsNameIsKeptUnderOneOfItsOwn) {
  struct Case {
    const char* name;
    bool every_number_taken;
    FileMoves moves;
    bool visible;
    const char* problem;
  };
  const Case cases[] = {
      {"every numbered name taken", true, kSystemFileMoves, true, "no free name for report.csv"},
      // As on a file system with neither a no-replace rename nor hard links.
      {"no-replace moves refused",
       false,
       {refuse, kSystemFileMoves.move},
       true,
       "Operation not permitted"},
      {"every move refused", false, {refuse, refuse}, false, "Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(g_file_set_contents((dir_ + "/report.csv").c_str(), "the user's", -1, nullptr));
    for (unsigned n = 1; c.every_number_taken && n <= 10000; ++n) {
      const std::string taken = dir_ + "/" + numbered_download_name("report.csv", n);
      ASSERT_TRUE(g_file_set_contents(taken.c_str(), "taken", -1, nullptr));
    }
    const std::set<std::string> before = listing();
    const std::string hidden = hidden_with("complete");

    const auto published = publish_download(hidden, dir_, "report.csv", c.moves);
    EXPECT_NE(published.problem.find(c.problem), std::string::npos) << published.problem;
    const std::string name = published.path.substr(dir_.size() + 1);
    EXPECT_EQ(contents(name), "complete");
    EXPECT_EQ(contents("report.csv"), "the user's");
    std::set<std::string> after = listing();
    EXPECT_EQ(after.erase(name), 1u);
    EXPECT_EQ(after, before) << "another file appeared or went";
    if (c.visible) {
      EXPECT_TRUE(is_name_of_its_own(name)) << name;
    } else {
      EXPECT_EQ(published.path, hidden);
    }
  }
}

TEST_F(DownloadFile, ANameTakenByADirectoryOrALinkIsSkippedToo) {
  ASSERT_EQ(g_mkdir((dir_ + "/photo.png").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (dir_ + "/photo (1).png").c_str()), 0);
  const auto published = publish_download(hidden_with("png"), dir_, "photo.png");
  ASSERT_EQ(published.problem, "");
  EXPECT_EQ(published.path, dir_ + "/photo (2).png");
  EXPECT_EQ(contents("photo (2).png"), "png");
}

// A saved file is the user's like any other new file: the umask decides who may read it.
TEST_F(DownloadFile, APublishedFileHasTheModeOfAnyNewFile) {
  const mode_t before = umask(027);
  auto hidden = reserve_hidden_file(dir_);
  umask(before);
  ASSERT_TRUE(hidden) << hidden.error();
  const auto published = publish_download(*hidden, dir_, "notes.txt");
  ASSERT_EQ(published.problem, "");
  GStatBuf info;
  ASSERT_EQ(g_stat(published.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(DownloadFile, TheDownloadDirectoryIsTheConfiguredOneOrDownloadsInHome) {
  auto configured = ensure_download_directory((dir_ + "/mine").c_str(), dir_);
  ASSERT_TRUE(configured);
  EXPECT_EQ(*configured, dir_ + "/mine");
  EXPECT_TRUE(g_file_test(configured->c_str(), G_FILE_TEST_IS_DIR));
  auto fallback = ensure_download_directory(nullptr, dir_);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, dir_ + "/Downloads");
  EXPECT_TRUE(g_file_test(fallback->c_str(), G_FILE_TEST_IS_DIR));
  ASSERT_TRUE(g_file_set_contents((dir_ + "/file").c_str(), "", -1, nullptr));
  EXPECT_FALSE(ensure_download_directory(nullptr, dir_ + "/file"));
}

}  // namespace
}  // namespace bc

// The bounds a page's downloads run within, and what the journal of downloads in progress lets
// the next start remove.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "webview/page/logic/download_file.hpp"
#include "webview/page/logic/download_leftovers.hpp"
#include "webview/page/logic/download_rules.hpp"

namespace bc {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(DownloadRules, ADownloadStopsWhenItWouldLeaveTooLittleFree) {
  struct Case {
    std::uint64_t free_bytes;
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    bool stops;
  };
  const Case cases[] = {
      {kMinFreeBytes, 0, std::nullopt, false},
      {kMinFreeBytes - 1, 0, std::nullopt, true},
      {0, 0, std::nullopt, true},
      // What is still to come counts: 10 MiB announced, 4 arrived, 6 to come.
      {kMinFreeBytes + 6 * kMiB, 4 * kMiB, 10 * kMiB, false},
      {kMinFreeBytes + 6 * kMiB - 1, 4 * kMiB, 10 * kMiB, true},
      // More to come than is free at all.
      {5 * kMiB, 0, 10 * kMiB, true},
      // More arrived than announced (a coded body): nothing more is expected.
      {kMinFreeBytes, 12 * kMiB, 10 * kMiB, false},
      {UINT64_MAX, 0, UINT64_MAX - kMinFreeBytes, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leaves_too_little_space(c.free_bytes, c.received, c.total), c.stops)
        << c.free_bytes << " free, " << c.received << " of " << c.total.value_or(0);
  }
}

TEST(DownloadRules, APageRunsAtMostThreeAtOnceAndARefusalIsToldOnceABurst) {
  DownloadSlots slots;
  for (unsigned n = 0; n < kMaxRunningDownloads; ++n) EXPECT_TRUE(slots.try_start()) << n;
  EXPECT_EQ(kMaxRunningDownloads, 3u);
  EXPECT_FALSE(slots.try_start());
  EXPECT_EQ(slots.running(), 3u);
  slots.ended();
  EXPECT_TRUE(slots.try_start());
  EXPECT_FALSE(slots.try_start());
  for (unsigned n = 0; n < 5; ++n) slots.ended();
  EXPECT_EQ(slots.running(), 0u);
  EXPECT_TRUE(slots.try_start());

  const auto start = DownloadSlots::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(slots.tell_refusal(start));
  EXPECT_FALSE(slots.tell_refusal(start + std::chrono::seconds(1)));
  EXPECT_FALSE(slots.tell_refusal(start + kRefusalQuietTime - std::chrono::milliseconds(1)));
  EXPECT_TRUE(slots.tell_refusal(start + kRefusalQuietTime));
  EXPECT_FALSE(slots.tell_refusal(start + kRefusalQuietTime + std::chrono::seconds(9)));
}

TEST(DownloadRules, ProgressReadsAsBytesOfTheTotal) {
  // The sizes as the desktop writes them, with a no-break space before a unit.
  EXPECT_EQ(download_progress_text(0, std::nullopt), "0 bytes");
  EXPECT_EQ(download_progress_text(1500000, std::nullopt), "1.5\u00a0MB");
  EXPECT_EQ(download_progress_text(1500000, 4200000), "1.5\u00a0MB of 4.2\u00a0MB");
  EXPECT_EQ(download_progress_text(4200000, 4200000), "4.2\u00a0MB of 4.2\u00a0MB");
  // A coded body outgrows what was announced for it: then the total says nothing.
  EXPECT_EQ(download_progress_text(4200001, 4200000), "4.2\u00a0MB");
}

TEST(DownloadLeftovers, OnlyReservedNamesTheJournalListsAreLeftovers) {
  EXPECT_TRUE(is_reserved_download_name("/home/u/Downloads/.download-a1B2c3"));
  EXPECT_TRUE(is_reserved_download_name(".download-ZZZZZZ"));
  for (const char* other : {"/d/.download-a1B2c", "/d/.download-a1B2c34", "/d/download-a1B2c3",
                            "/d/.download-a1B2c3.wkdownload", "/d/.download-a1/2c3",
                            "/d/.download-a1.2c3", "/d/.Download-a1B2c3", "/d/report.csv", ""}) {
    EXPECT_FALSE(is_reserved_download_name(other)) << other;
  }
  const std::string journal = download_journal_text({"/d/.download-aaaaaa", "/e/.download-bbbbbb"});
  EXPECT_EQ(journal, "/d/.download-aaaaaa\n/e/.download-bbbbbb\n");
  EXPECT_EQ(leftover_files(journal),
            (std::vector<std::string>{"/d/.download-aaaaaa", "/d/.download-aaaaaa.wkdownload",
                                      "/e/.download-bbbbbb", "/e/.download-bbbbbb.wkdownload"}));
  // A journal that names anything else (hand-edited, or cut short) gives nothing of that.
  EXPECT_EQ(leftover_files("/home/u/.bashrc\nrelative/.download-cccccc\n/d/.download-dd\n"
                           "/d/.download-eeeeee"),
            (std::vector<std::string>{"/d/.download-eeeeee", "/d/.download-eeeeee.wkdownload"}));
  EXPECT_EQ(leftover_files(""), std::vector<std::string>{});
}

class DownloadJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bc-journal-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    dir_ = pattern;
    journal_ = dir_ + "/state/downloads-in-progress";
  }
  void TearDown() override { run_command_quietly("rm -rf '" + dir_ + "'"); }
  static void run_command_quietly(const std::string& command) {
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }
  bool exists(const std::string& name) const {
    return g_file_test((dir_ + "/" + name).c_str(), G_FILE_TEST_EXISTS) ||
           g_file_test((dir_ + "/" + name).c_str(), G_FILE_TEST_IS_SYMLINK);
  }
  void make(const std::string& name) {
    ASSERT_TRUE(g_file_set_contents((dir_ + "/" + name).c_str(), "data", -1, nullptr));
  }

  std::string dir_;
  std::string journal_;
};

TEST_F(DownloadJournal, TheNextStartRemovesWhatTheJournalListsAndNothingElse) {
  auto first = reserve_hidden_file(dir_);
  auto second = reserve_hidden_file(dir_);
  ASSERT_TRUE(first && second);
  write_download_journal(journal_, {*first, *second});
  const std::string first_name = first->substr(dir_.size() + 1);
  const std::string second_name = second->substr(dir_.size() + 1);
  make(first_name + ".wkdownload");
  // Another program's file of the same form, one with the engine's suffix, and a name the
  // journal lists that has become a link to the user's file.
  make(".download-Other1");
  make(".download-Other1.wkdownload");
  make("notes.txt");
  ASSERT_EQ(g_unlink(second->c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/notes.txt").c_str(), second->c_str()), 0);
  {
    GStatBuf info{};
    ASSERT_EQ(g_stat(journal_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }

  remove_download_leftovers(journal_);
  EXPECT_FALSE(exists(first_name));
  EXPECT_FALSE(exists(first_name + ".wkdownload"));
  EXPECT_TRUE(exists(second_name)) << "a link is not the shell's file";
  EXPECT_TRUE(exists(".download-Other1"));
  EXPECT_TRUE(exists(".download-Other1.wkdownload"));
  EXPECT_TRUE(exists("notes.txt"));
  EXPECT_FALSE(g_file_test(journal_.c_str(), G_FILE_TEST_EXISTS));
  // Nothing listed, nothing done.
  remove_download_leftovers(journal_);
  EXPECT_TRUE(exists("notes.txt"));
}

TEST_F(DownloadJournal, AnEmptyJournalIsNoFile) {
  write_download_journal(journal_, {dir_ + "/.download-aaaaaa"});
  EXPECT_TRUE(g_file_test(journal_.c_str(), G_FILE_TEST_IS_REGULAR));
  write_download_journal(journal_, {});
  EXPECT_FALSE(g_file_test(journal_.c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
}  // namespace bc

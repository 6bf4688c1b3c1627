// The file of notification answers: what it reads, what it writes, and that an answer taken
// back by deleting its line stays taken back.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "webview/page/logic/notification_answers.hpp"

namespace bc {
namespace {

// Checks notification answers first as text, through the parser and the formatter alone, then as a
// file on disk. An answer pairs an origin with true for allow or false for deny. The file test
// depends on its order: load before anything exists, save, edit by hand, load again, then clean
// up.
TEST(NotificationAnswers, ReadsAllowAndDenyLinesAndSkipsTheRest) {
  const std::string text =
      "# a comment\n"
      "\n"
      "https://www.plovex.ai allow\n"
      "https://plovex.ai deny\r\n"
      "  http://127.0.0.1:8080\tallow  \n"
      "https://late.example allow\n"
      "https://late.example deny\n"      // a later line wins
      "https://three.example allow x\n"  // three fields
      "https://path.example/page allow\n"
      "no-scheme.example allow\n"
      "https://maybe.example perhaps\n"
      "#https://commented.example allow\n"
      "https://no-newline.example allow";
  // Spaces, a tab, a carriage return and a missing final newline do not cost a line its answer;
  // late.example is false because its deny follows its allow.
  const NotificationAnswers expected{{"https://www.plovex.ai", true},
                                     {"https://plovex.ai", false},
                                     {"http://127.0.0.1:8080", true},
                                     {"https://late.example", false},
                                     {"https://no-newline.example", true}};
  EXPECT_EQ(parse_notification_answers(text), expected);
  EXPECT_TRUE(parse_notification_answers("").empty());
}

TEST(NotificationAnswers, WrittenTextReadsBackAndSaysHowToTakeAnAnswerBack) {
  const NotificationAnswers answers{{"https://www.plovex.ai", true}, {"https://plovex.ai", false}};
  const std::string text = format_notification_answers(answers);
  EXPECT_NE(text.find("# "), std::string::npos);
  EXPECT_NE(text.find("Delete"), std::string::npos);
  EXPECT_NE(text.find("https://www.plovex.ai allow\n"), std::string::npos);
  EXPECT_NE(text.find("https://plovex.ai deny\n"), std::string::npos);
  // Equality also shows that the parser skips the explanatory text the formatter adds.
  EXPECT_EQ(parse_notification_answers(text), answers);
  // An origin that could not be read back is not written.
  EXPECT_EQ(format_notification_answers({{"https://a b", true}, {"https://x/y", true}}),
            format_notification_answers({}));
}

TEST(NotificationAnswers, SavedFileIsPrivateAndADeletedLineIsGone) {
  char pattern[] = "/tmp/bc-answers-XXXXXX";
  ASSERT_NE(g_mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/" + kNotificationAnswersFile;
  // A file that does not exist yet reads as no answers.
  EXPECT_TRUE(load_notification_answers(path).empty());
  ASSERT_TRUE(save_notification_answers(
      path, {{"https://www.plovex.ai", true}, {"https://plovex.ai", true}}));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits, leaving read and write for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The user deletes one line by hand.
  gchar* text = nullptr;
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &text, nullptr, nullptr));
  std::string edited = text;
  g_free(text);
  const std::string line = "https://plovex.ai allow\n";
  // If the saved line had another form, find would give npos and erase would throw, so this also
  // pins the written format.
  edited.erase(edited.find(line), line.size());
  ASSERT_TRUE(g_file_set_contents(path.c_str(), edited.c_str(), -1, nullptr));
  EXPECT_EQ(load_notification_answers(path),
            (NotificationAnswers{{"https://www.plovex.ai", true}}));

  // With no parent directory the save reports failure, even for an empty set.
  EXPECT_FALSE(save_notification_answers(std::string(pattern) + "/missing/dir/file", {}));
  // The file goes first because g_rmdir removes only an empty directory.
  g_remove(path.c_str());
  g_rmdir(pattern);
}

}  // namespace
}  // namespace bc

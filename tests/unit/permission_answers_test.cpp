// The file of permission answers: what it reads (the older lines of notification answers
// among them), how one answer changes it, and that an answer taken back by deleting its line
// stays taken back.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "webview/page/logic/permission_answers.hpp"

namespace bc {
namespace {

constexpr auto kNotifications = PermissionKind::kNotifications;
constexpr auto kGeolocation = PermissionKind::kGeolocation;

std::string read(const std::string& path) {
  gchar* text = nullptr;
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return "(unreadable)";
  std::string copy = text;
  g_free(text);
  return copy;
}

TEST(PermissionAnswers, ReadsBothFormsAndSkipsTheRest) {
  const std::string text =
      "# a comment\n"
      "\n"
      "https://www.plovex.ai allow\n"
      "https://plovex.ai deny\r\n"
      "  http://127.0.0.1:8080\tallow  \n"
      "https://www.plovex.ai geolocation deny\n"
      "https://plovex.ai notifications allow\n"  // a later line wins, in either form
      "https://late.example allow\n"
      "https://late.example deny\n"
      "https://three.example allow x\n"
      "https://camera.example camera allow\n"  // no such kind
      "https://four.example geolocation allow x\n"
      "https://path.example/page allow\n"
      "no-scheme.example allow\n"
      "https://maybe.example perhaps\n"
      "#https://commented.example allow\n"
      "https://no-newline.example geolocation allow";
  const PermissionAnswers expected{{{"https://www.plovex.ai", kNotifications}, true},
                                   {{"https://www.plovex.ai", kGeolocation}, false},
                                   {{"https://plovex.ai", kNotifications}, true},
                                   {{"http://127.0.0.1:8080", kNotifications}, true},
                                   {{"https://late.example", kNotifications}, false},
                                   {{"https://no-newline.example", kGeolocation}, true}};
  EXPECT_EQ(parse_permission_answers(text), expected);
  EXPECT_TRUE(parse_permission_answers("").empty());
}

TEST(PermissionAnswers, OneAnswerChangesItsOwnLinesOnly) {
  // A new file says how to take an answer back, and reads back.
  const auto first = with_permission_answer("", {"https://www.plovex.ai", kGeolocation}, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rfind("# ", 0), 0u);
  EXPECT_NE(first->find("Delete a line"), std::string::npos);
  EXPECT_NE(first->find("\nhttps://www.plovex.ai geolocation allow\n"), std::string::npos);
  EXPECT_EQ(parse_permission_answers(*first),
            (PermissionAnswers{{{"https://www.plovex.ai", kGeolocation}, true}}));

  // The old line for the same origin and kind goes, in either form; the user's own lines and
  // the other answers stay as they were, and no header is added to a file that has text.
  const std::string text =
      "# mine\n"
      "https://www.plovex.ai allow\n"
      "https://www.plovex.ai geolocation deny\n"
      "https://other.example camera allow\n"
      "https://www.plovex.ai notifications deny";
  const auto changed =
      with_permission_answer(text, {"https://www.plovex.ai", kNotifications}, false);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed,
            "# mine\n"
            "https://www.plovex.ai geolocation deny\n"
            "https://other.example camera allow\n"
            "https://www.plovex.ai notifications deny\n");

  // An origin that could not be read back is not written.
  for (const char* origin : {"https://a b", "https://x/y", "x", ""}) {
    EXPECT_FALSE(with_permission_answer(text, {origin, kNotifications}, true)) << origin;
  }
}

TEST(PermissionAnswers, SavedFileIsPrivateAndADeletedLineStaysDeleted) {
  char pattern[] = "/tmp/bc-answers-XXXXXX";
  ASSERT_NE(g_mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/" + kPermissionAnswersFile;
  EXPECT_TRUE(load_permission_answers(path).empty());
  ASSERT_TRUE(save_permission_answer(path, {"https://www.plovex.ai", kNotifications}, true));
  ASSERT_TRUE(save_permission_answer(path, {"https://plovex.ai", kNotifications}, true));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The user deletes one line by hand while the program runs; the next answer keeps it gone.
  std::string edited = read(path);
  const std::string line = "https://plovex.ai notifications allow\n";
  ASSERT_NE(edited.find(line), std::string::npos) << edited;
  edited.erase(edited.find(line), line.size());
  ASSERT_TRUE(g_file_set_contents(path.c_str(), edited.c_str(), -1, nullptr));
  ASSERT_TRUE(save_permission_answer(path, {"https://www.plovex.ai", kGeolocation}, false));
  EXPECT_EQ(load_permission_answers(path),
            (PermissionAnswers{{{"https://www.plovex.ai", kNotifications}, true},
                               {{"https://www.plovex.ai", kGeolocation}, false}}));

  EXPECT_FALSE(save_permission_answer(std::string(pattern) + "/missing/dir/file",
                                      {"https://www.plovex.ai", kGeolocation}, true));
  EXPECT_FALSE(save_permission_answer(path, {"https://x/y", kGeolocation}, true));
  // Something there that cannot be read as the file is not replaced.
  const std::string taken = std::string(pattern) + "/taken";
  ASSERT_EQ(g_mkdir(taken.c_str(), 0700), 0);
  EXPECT_FALSE(save_permission_answer(taken, {"https://plovex.ai", kGeolocation}, true));
  EXPECT_TRUE(g_file_test(taken.c_str(), G_FILE_TEST_IS_DIR));
  g_rmdir(taken.c_str());
  g_remove(path.c_str());
  g_rmdir(pattern);
}

}  // namespace
}  // namespace bc

// The data directory and the cookie file are the user's alone, on the first run and after a run
// of an older build that left them open to others.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "webview/page/logic/private_storage.hpp"

namespace bc {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class PrivateStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bc-private-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    saved_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(saved_umask_);
    fs::remove_all(root_);
  }

  std::string root_;
  mode_t saved_umask_ = 0;
};

TEST_F(PrivateStorage, AFirstRunUnderTheUsualUmaskCreatesPrivateDirectoryAndFile) {
  const std::string directory = root_ + "/share/app";
  ASSERT_TRUE(ensure_private_directory(directory).ok());
  EXPECT_EQ(mode_of(directory), 0700u);
  const std::string cookies = directory + "/cookies";
  ASSERT_TRUE(ensure_private_file(cookies).ok());
  EXPECT_EQ(mode_of(cookies), 0600u);
  EXPECT_EQ(fs::file_size(cookies), 0u);
}

TEST_F(PrivateStorage, WhatAnEarlierRunLeftOpenIsClosedAndKept) {
  const std::string directory = root_ + "/app";
  fs::create_directory(directory);
  ::chmod(directory.c_str(), 0755);
  const std::string cookies = directory + "/cookies";
  std::ofstream(cookies) << "session";
  ::chmod(cookies.c_str(), 0644);

  ASSERT_TRUE(ensure_private_directory(directory).ok());
  ASSERT_TRUE(ensure_private_file(cookies).ok());
  EXPECT_EQ(mode_of(directory), 0700u);
  EXPECT_EQ(mode_of(cookies), 0600u);
  EXPECT_EQ(fs::file_size(cookies), 7u);  // the content is left alone
}

TEST_F(PrivateStorage, RefusesWhatIsNoDirectoryOrNoFile) {
  const std::string file = root_ + "/plain";
  std::ofstream(file) << "x";
  EXPECT_FALSE(ensure_private_directory(file).ok());
  fs::create_directory(root_ + "/dir");
  const auto status = ensure_private_file(root_ + "/dir");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "not a regular file: " + root_ + "/dir");
  // A link that leads nowhere is not a directory to create.
  fs::create_directory_symlink(root_ + "/gone", root_ + "/dangling");
  EXPECT_FALSE(ensure_private_directory(root_ + "/dangling").ok());
  EXPECT_FALSE(fs::exists(root_ + "/gone"));
}

// Keeping the data on another disk behind a link: the link stays, what it leads to is made
// private and keeps what it holds.
TEST_F(PrivateStorage, LinksToTheUsersOwnDirectoryAndFileAreFollowed) {
  const std::string disk = root_ + "/disk";
  fs::create_directories(disk + "/app");
  ::chmod((disk + "/app").c_str(), 0755);
  std::ofstream(disk + "/app/storage") << "kept";
  std::ofstream(disk + "/cookies") << "session";
  ::chmod((disk + "/cookies").c_str(), 0644);
  const std::string directory = root_ + "/app";
  fs::create_directory_symlink(disk + "/app", directory);
  fs::create_symlink(disk + "/cookies", directory + "/cookies");

  ASSERT_TRUE(ensure_private_directory(directory).ok());
  ASSERT_TRUE(ensure_private_file(directory + "/cookies").ok());
  EXPECT_TRUE(fs::is_symlink(directory));
  EXPECT_TRUE(fs::is_symlink(directory + "/cookies"));
  EXPECT_EQ(mode_of(disk + "/app"), 0700u);
  EXPECT_EQ(mode_of(disk + "/cookies"), 0600u);
  EXPECT_EQ(fs::file_size(disk + "/cookies"), 7u);
  EXPECT_EQ(fs::file_size(disk + "/app/storage"), 4u);
}

// What belongs to another user (left by a run under sudo, or a link to someone else's place)
// is neither used nor changed, and the error says whose it is and how to mend it.
TEST_F(PrivateStorage, WhatBelongsToAnotherUserIsRefusedWithTheMend) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  const std::string user = me->pw_name;

  const std::string directory = root_ + "/app";
  fs::create_directory(directory);
  ::chmod(directory.c_str(), 0755);
  ASSERT_EQ(::chown(directory.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto status = ensure_private_directory(directory);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the data directory " + directory + " belongs to nobody, not to " +
                                user + "; to use it, give it back with: chown -R " + user + ": '" +
                                directory + "'");
  EXPECT_EQ(mode_of(directory), 0755u);

  // Through a link, the mend names where the link leads.
  const std::string link = root_ + "/link";
  fs::create_directory_symlink(directory, link);
  status = ensure_private_directory(link);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the data directory " + link + " (a link to " + directory +
                                ") belongs to nobody, not to " + user +
                                "; to use it, give it back with: chown -R " + user + ": '" +
                                directory + "'");

  const std::string cookies = root_ + "/cookies";
  std::ofstream(cookies) << "session";
  ::chmod(cookies.c_str(), 0644);
  ASSERT_EQ(::chown(cookies.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  status = ensure_private_file(cookies);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the file " + cookies + " belongs to nobody, not to " + user +
                                "; to use it, give it back with: chown " + user + ": '" + cookies +
                                "'");
  EXPECT_EQ(mode_of(cookies), 0644u);
  EXPECT_EQ(fs::file_size(cookies), 7u);
}

}  // namespace
}  // namespace bc

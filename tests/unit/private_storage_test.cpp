// The data directory and the cookie file are the user's alone, on the first run and after a run
// of an older build that left them open to others.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "webview/private_storage.hpp"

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

TEST_F(PrivateStorage, RefusesWhatItCannotMakePrivate) {
  const std::string file = root_ + "/plain";
  std::ofstream(file) << "x";
  EXPECT_FALSE(ensure_private_directory(file).ok());
  // A link in the cookie file's place is not followed to a file elsewhere.
  const std::string target = root_ + "/elsewhere";
  std::ofstream(target) << "x";
  ::chmod(target.c_str(), 0644);
  fs::create_symlink(target, root_ + "/cookies");
  EXPECT_FALSE(ensure_private_file(root_ + "/cookies").ok());
  EXPECT_EQ(mode_of(target), 0644u);
}

}  // namespace
}  // namespace bc

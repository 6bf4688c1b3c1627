/*
 * Checks the two things gathered from a process for forwarding: its argument list and its working
 * directory. Arguments with invalid UTF-8 are repaired byte by byte, while a working directory
 * that is not valid UTF-8, or no longer exists, comes back as an empty string. The directory tests
 * really change the process's current directory, which is shared by the whole process, so the
 * fixture saves it first and restores it after each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "single_instance/command_line.hpp"

namespace bc {
namespace {

TEST(ForwardedArguments, KeepsEveryArgumentAndReplacesInvalidBytes) {
  const std::string mark = "\xef\xbf\xbd";  // U+FFFD
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/app", "/usr/bin/app"},
      {"", ""},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},  // valid multi-byte text stays
      {"a\xff", "a" + mark},                         // a stray byte
      {"\xe2\x82z", mark + mark + "z"},              // a truncated sequence: one per byte
      {"\xc0\xaf", mark + mark},                     // an overlong "/" is not a "/"
  };
  // Input and expectation are filled in one pass to keep their positions aligned. Comparing whole
  // vectors also checks count and order, so dropping the empty argument would fail.
  std::vector<std::string> argv;
  std::vector<std::string> expected;
  for (const auto& [in, out] : cases) {
    argv.push_back(in);
    expected.push_back(out);
  }
  EXPECT_EQ(forwarded_arguments(argv), expected);
}

// Each test moves into a scratch directory of its own; the old working directory comes back.
class WorkingDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    // The process id and test name keep the directories of parallel runs and of different tests
    // apart.
    scratch_ = std::filesystem::temp_directory_path() /
               ("bc-cwd-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(scratch_);
  }
  void TearDown() override {
    // Leave the scratch directory before deleting it, or the process would be left in a directory
    // that no longer exists.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(scratch_);
  }
  std::filesystem::path saved_;
  std::filesystem::path scratch_;
};

TEST_F(WorkingDirectory, IsTheCurrentDirectory) {
  const auto dir = scratch_ / "caf\xc3\xa9 dir";
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  // The system reports the current directory with links resolved, so the expected path is made
  // canonical too, in case the temporary directory lies behind a link.
  EXPECT_EQ(forwarded_working_directory(), std::filesystem::canonical(dir).string());
}

TEST_F(WorkingDirectory, IsEmptyWhenDeleted) {
  const auto dir = scratch_ / "gone";
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  // Linux lets a process remove the empty directory it stands in; asking for the current directory
  // fails from then on.
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  EXPECT_EQ(forwarded_working_directory(), "");
}

TEST_F(WorkingDirectory, IsEmptyWhenNotUtf8) {
  const auto dir = scratch_ /
                   "bad\xff"
                   "name";
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  EXPECT_EQ(forwarded_working_directory(), "");
}

TEST_F(WorkingDirectory, HandlesPathsLongerThanTheFirstBuffer) {
  auto dir = scratch_;
  // Twelve components of 60 characters and a separator add 732 bytes to the path, while each name
  // stays within the usual 255-byte limit.
  for (int i = 0; i < 12; ++i) dir /= std::string(60, 'd');
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  EXPECT_EQ(forwarded_working_directory(), std::filesystem::canonical(dir).string());
}

}  // namespace
}  // namespace bc

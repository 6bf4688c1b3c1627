// When the shell's strip goes up over a window whose first page has not come, on a clock the
// test holds.
#include <gtest/gtest.h>

#include "webview/page/logic/first_commit_wait.hpp"

namespace bc {
namespace {

using Clock = FirstCommitWait::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

TEST(FirstCommitWait, TheStripIsDueTwoSecondsAfterTheFirstMapUnlessThePageCommitted) {
  FirstCommitWait wait;
  // Nothing is due before the window is on screen, however long start-up takes.
  EXPECT_EQ(wait.left(kStart), std::nullopt);
  wait.window_mapped(kStart);
  EXPECT_EQ(wait.left(kStart), milliseconds(2000));
  EXPECT_EQ(wait.left(kStart + milliseconds(1999)), milliseconds(1));
  EXPECT_EQ(wait.left(kStart + milliseconds(2000)), Clock::duration::zero());
  EXPECT_EQ(wait.left(kStart + milliseconds(9000)), Clock::duration::zero());
  // A second map (the window hidden and shown again) does not start the wait over.
  wait.window_mapped(kStart + milliseconds(1500));
  EXPECT_EQ(wait.left(kStart + milliseconds(2000)), Clock::duration::zero());
  wait.page_committed();
  EXPECT_EQ(wait.left(kStart + milliseconds(9000)), std::nullopt);
}

TEST(FirstCommitWait, APageThatCommitsBeforeTheWindowIsMappedNeverGetsTheStrip) {
  FirstCommitWait wait;
  wait.page_committed();
  wait.window_mapped(kStart);
  EXPECT_EQ(wait.left(kStart + milliseconds(5000)), std::nullopt);
}

}  // namespace
}  // namespace bc

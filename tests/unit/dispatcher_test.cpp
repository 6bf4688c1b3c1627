/*
 * Checks that work handed over on the bound thread runs at once, while work from another thread
 * waits until the main loop turns.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/dispatcher.hpp"

namespace bc {
namespace {

TEST(Dispatcher, RunsHereOnTheMainThreadAndPostsFromAnyOther) {
  auto& dispatcher = Dispatcher::main();
  dispatcher.bind_to_current_thread();
  const auto main_thread = std::this_thread::get_id();

  bool ran_here = false;
  EXPECT_TRUE(dispatcher.run_here_or_post([&] { ran_here = true; }));
  EXPECT_TRUE(ran_here) << "work made on the main thread waits for nothing";

  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    dispatcher.run_here_or_post([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran) << "ran on the worker";
  // The worker has ended, so its work can run only in these turns. They do not block, and their
  // number is bounded, so lost work fails the test instead of hanging it.
  for (int i = 0; i < 100 && !ran; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, main_thread);
}

}  // namespace
}  // namespace bc

/*
 * Checks who may speak for a web view and how much work may be in flight at once. An origin counts
 * for the view when it equals the committed one, with empty and opaque origins turned away even
 * when both sides match. CallBudget::take gives a ticket or a refusal text, and the totals fall as
 * tickets are released, so the second test steers them by holding and dropping tickets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bridge/call_budget.hpp"
#include "bridge/caller_judge.hpp"
#include "bridge/request_limits.hpp"

namespace bc {
namespace {

TEST(BridgeCaller, OnlyTheCommittedPagesOriginSpeaksForTheView) {
  struct Case {
    const char* claimed;
    const char* committed;
    bool speaks;
  };
  const Case cases[] = {
      {"https://www.plovex.ai", "https://www.plovex.ai", true},
      {"shell://localhost", "shell://localhost", true},
      // A page being left while the view already shows the service's address.
      {"https://elsewhere.test", "https://www.plovex.ai", false},
      {"https://www.plovex.ai", "https://elsewhere.test", false},
      {"https://www.plovex.ai", "shell://localhost", false},
      {"http://www.plovex.ai", "https://www.plovex.ai", false},
      {"https://www.plovex.ai:8443", "https://www.plovex.ai", false},
      {"https://plovex.ai", "https://www.plovex.ai", false},
      // Nothing committed yet, opaque origins, no stamp.
      {"https://www.plovex.ai", "", false},
      {"", "", false},
      {"null", "null", false},
      {"", "https://www.plovex.ai", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speaks_for_committed_page(c.claimed, c.committed), c.speaks)
        << c.claimed << " for " << c.committed;
  }
}

TEST(BridgeCaller, ABudgetRefusesPastEitherBoundAndTakesBackWhatGoes) {
  auto budget = std::make_shared<CallBudget>();
  std::vector<std::shared_ptr<CallBudget::Ticket>> tickets;
  for (std::size_t i = 0; i < kMaxCallsInFlight; ++i) {
    auto taken = CallBudget::take(budget, 1);
    ASSERT_TRUE(taken.ticket) << i;
    tickets.push_back(taken.ticket);
  }
  // Zero bytes still count as one call, so the number of held tickets alone causes this refusal.
  EXPECT_EQ(CallBudget::take(budget, 0).refusal, "more than 2048 calls in flight");
  tickets.pop_back();
  EXPECT_TRUE(CallBudget::take(budget, 1).ticket);
  tickets.clear();
  EXPECT_EQ(budget->calls(), 0u);
  EXPECT_EQ(budget->bytes(), 0u);

  auto most = CallBudget::take(budget, kMaxBytesInFlight - 10);
  ASSERT_TRUE(most.ticket);
  // With 16777206 bytes held, 11 more would make 16777217, one past the bound; 10 more make
  // exactly 16777216 and are admitted.
  EXPECT_EQ(CallBudget::take(budget, 11).refusal, "more than 16777216 bytes of calls in flight");
  EXPECT_TRUE(CallBudget::take(budget, 10).ticket);
  most.ticket.reset();
  EXPECT_EQ(budget->bytes(), 0u);
}

}  // namespace
}  // namespace bc

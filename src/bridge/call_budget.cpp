/*
 * Keeps both counts under one mutex: take adds a call and its bytes, and the ticket's destructor
 * subtracts the same amounts.
 */
#include "bridge/call_budget.hpp"

#include "bridge/request_limits.hpp"

namespace bc {

CallBudget::Taken CallBudget::take(const std::shared_ptr<CallBudget>& budget, std::size_t bytes) {
  {
    std::lock_guard lock(budget->mutex_);
    if (budget->calls_ >= kMaxCallsInFlight) return {nullptr, too_many_calls_text()};
    // Subtracting from the maximum cannot wrap, since bytes_ never exceeds it, whereas adding a
    // huge size to bytes_ could.
    if (bytes > kMaxBytesInFlight - budget->bytes_) return {nullptr, too_many_bytes_text()};
    ++budget->calls_;
    budget->bytes_ += bytes;
  }
  return {std::make_shared<Ticket>(budget, bytes), {}};
}

std::size_t CallBudget::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t CallBudget::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void CallBudget::give_back(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  --calls_;
  bytes_ -= bytes;
}

}  // namespace bc

// What one web view has in flight on one path: how many calls, and how many payload bytes they
// carry. Any thread.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bc {

class CallBudget {
 public:
  // Room for one call carrying `bytes`, given back when the ticket goes; or the text the call is
  // rejected with when it would pass kMaxCallsInFlight or kMaxBytesInFlight.
  class Ticket {
   public:
    Ticket(std::shared_ptr<CallBudget> budget, std::size_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { budget_->give_back(bytes_); }

   private:
    std::shared_ptr<CallBudget> budget_;
    std::size_t bytes_;
  };

  struct Taken {
    std::shared_ptr<Ticket> ticket;  // null when refused
    std::string refusal;
  };
  static Taken take(const std::shared_ptr<CallBudget>& budget, std::size_t bytes);

  std::size_t calls() const;
  std::size_t bytes() const;

 private:
  void give_back(std::size_t bytes);

  mutable std::mutex mutex_;
  std::size_t calls_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace bc

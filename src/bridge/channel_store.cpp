#include "bridge/channel_store.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "bridge/request_limits.hpp"

namespace bc {
namespace {

std::uint32_t random_id() {
  std::uint32_t id = 0;
  for (;;) {
    const ssize_t got = getrandom(&id, sizeof id, 0);
    if (got == static_cast<ssize_t>(sizeof id)) return id;
    // Only a signal can interrupt a read this small once the pool is ready.
    if (got < 0 && errno != EINTR) std::abort();
  }
}

}  // namespace

ChannelStore& ChannelStore::instance() {
  // Never destroyed: workers may still reply while the process ends.
  static auto* store = new ChannelStore();
  return *store;
}

std::optional<std::uint32_t> ChannelStore::put(InvokeResponse payload, ChannelOwner owner) {
  std::lock_guard lock(mutex_);
  std::size_t& waiting = waiting_per_webview_[owner.webview_label];
  if (waiting >= kMaxWaitingReplies) return std::nullopt;
  ++waiting;
  std::uint32_t id = random_id();
  while (payloads_.contains(id)) id = random_id();
  payloads_.emplace(id, Entry{std::move(owner), std::move(payload)});
  return id;
}

std::optional<InvokeResponse> ChannelStore::take(std::uint32_t id, const ChannelOwner& owner) {
  std::lock_guard lock(mutex_);
  const auto it = payloads_.find(id);
  if (it == payloads_.end() || !(it->second.owner == owner)) return std::nullopt;
  InvokeResponse payload = std::move(it->second.payload);
  --waiting_per_webview_[owner.webview_label];
  payloads_.erase(it);
  return payload;
}

}  // namespace bc

#include "bridge/channel_store.hpp"

namespace bc {

ChannelStore& ChannelStore::instance() {
  // Never destroyed: workers may still reply while the process ends.
  static auto* store = new ChannelStore();
  return *store;
}

std::uint32_t ChannelStore::put(InvokeResponse payload) {
  const std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  payloads_.insert_or_assign(id, std::move(payload));
  return id;
}

std::optional<InvokeResponse> ChannelStore::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto it = payloads_.find(id);
  if (it == payloads_.end()) return std::nullopt;
  InvokeResponse payload = std::move(it->second);
  payloads_.erase(it);
  return payload;
}

}  // namespace bc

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
  View& view = views_[owner.webview_label];
  if (view.waiting >= kMaxWaitingReplies) return std::nullopt;
  std::uint32_t id = random_id();
  // A document that has gone gets an id, so its reply is sent as usual, but nothing is kept:
  // nobody is left to fetch it.
  if (owner.document < view.document) return id;
  ++view.waiting;
  while (payloads_.contains(id)) id = random_id();
  payloads_.emplace(id, Entry{std::move(owner), std::move(payload)});
  return id;
}

std::optional<InvokeResponse> ChannelStore::take(std::uint32_t id, const ChannelOwner& owner) {
  std::lock_guard lock(mutex_);
  const auto it = payloads_.find(id);
  if (it == payloads_.end() || it->second.owner.webview_label != owner.webview_label ||
      it->second.owner.origin != owner.origin) {
    return std::nullopt;
  }
  InvokeResponse payload = std::move(it->second.payload);
  --views_[owner.webview_label].waiting;
  payloads_.erase(it);
  return payload;
}

template <typename Pick>
void ChannelStore::drop_entries(const std::string& webview_label, Pick doomed) {
  std::size_t& waiting = views_[webview_label].waiting;
  for (auto it = payloads_.begin(); it != payloads_.end();) {
    if (it->second.owner.webview_label == webview_label && doomed(it->second.owner)) {
      it = payloads_.erase(it);
      --waiting;
    } else {
      ++it;
    }
  }
}

void ChannelStore::begin_document(const std::string& webview_label, std::uint64_t document) {
  std::lock_guard lock(mutex_);
  views_[webview_label].document = document;
  drop_entries(webview_label,
               [document](const ChannelOwner& owner) { return owner.document < document; });
}

void ChannelStore::forget_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  drop_entries(webview_label, [](const ChannelOwner&) { return true; });
  views_.erase(webview_label);
}

std::size_t ChannelStore::waiting(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  const auto it = views_.find(webview_label);
  return it == views_.end() ? 0 : it->second.waiting;
}

}  // namespace bc

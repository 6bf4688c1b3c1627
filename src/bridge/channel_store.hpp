// Replies too large for one evaluated script wait here until the page fetches them through the
// fetch-channel command. Process-wide; any thread.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace bc {

inline constexpr std::string_view kChannelPluginName = "__SHELL_CHANNEL__";
inline constexpr std::string_view kFetchChannelCommand = "plugin:__SHELL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";

// Who may fetch a stored payload: the page that made the call, known by its web view and its
// origin (scheme://host[:port]).
struct ChannelOwner {
  std::string webview_label;
  std::string origin;
  bool operator==(const ChannelOwner&) const = default;
};

class ChannelStore {
 public:
  static ChannelStore& instance();

  // Keeps a success payload (JSON text or bytes) for `owner` under a new data id drawn from the
  // system's random source, so no page can guess the id of another's payload. nullopt, keeping
  // nothing, when the owner's web view already has kMaxWaitingReplies payloads waiting.
  std::optional<std::uint32_t> put(InvokeResponse payload, ChannelOwner owner);
  // Removes and returns the payload of `id` when `owner` stored it; nullopt when nothing is
  // stored there for that owner (another owner's entry stays untouched).
  std::optional<InvokeResponse> take(std::uint32_t id, const ChannelOwner& owner);

 private:
  ChannelStore() = default;

  struct Entry {
    ChannelOwner owner;
    InvokeResponse payload;
  };

  std::mutex mutex_;  // held only to insert or remove one entry
  std::map<std::uint32_t, Entry> payloads_;
  std::map<std::string, std::size_t> waiting_per_webview_;
};

}  // namespace bc

// Replies too large for one evaluated script wait here until the page fetches them through the
// fetch-channel command. Process-wide; any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "bridge/invoke.hpp"

namespace bc {

inline constexpr std::string_view kChannelPluginName = "__SHELL_CHANNEL__";
inline constexpr std::string_view kFetchChannelCommand = "plugin:__SHELL_CHANNEL__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";

class ChannelStore {
 public:
  static ChannelStore& instance();

  // Keeps a success payload (JSON text or bytes) under the next data id, counted from 0.
  std::uint32_t put(InvokeResponse payload);
  // Removes and returns the payload of `id`; nullopt when nothing is stored there.
  std::optional<InvokeResponse> take(std::uint32_t id);

 private:
  ChannelStore() = default;

  std::atomic<std::uint32_t> next_id_{0};
  std::mutex mutex_;  // held only to insert or remove one entry
  std::map<std::uint32_t, InvokeResponse> payloads_;
};

}  // namespace bc

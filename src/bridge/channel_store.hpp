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
// origin (scheme://host[:port]). `document` numbers the committed documents of the view, so
// the entries of one that is gone can be let go; a fetch is matched by view and origin alone.
struct ChannelOwner {
  std::string webview_label;
  std::string origin;
  std::uint64_t document = 0;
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

  // Document `document` has committed in the web view `webview_label`: the entries earlier
  // documents of the view left go, and so do any they would still store.
  void begin_document(const std::string& webview_label, std::uint64_t document);
  // The web view is gone: its entries go.
  void forget_webview(const std::string& webview_label);

  // How many payloads wait for the web view.
  std::size_t waiting(const std::string& webview_label);

 private:
  ChannelStore() = default;

  struct Entry {
    ChannelOwner owner;
    InvokeResponse payload;
  };

  std::mutex mutex_;  // held only while entries go in or out
  // Removes every entry of the view that `doomed` picks.
  template <typename Pick>
  void drop_entries(const std::string& webview_label, Pick doomed);

  struct View {
    std::size_t waiting = 0;
    std::uint64_t document = 0;  // the committed one
  };

  std::map<std::uint32_t, Entry> payloads_;
  std::map<std::string, View> views_;
};

}  // namespace bc

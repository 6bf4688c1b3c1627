// The built-in "event" command set: the registry of page listeners for shell events, and
// delivery of events to those listeners.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "webview/plugin.hpp"

namespace bc {

class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }
  std::string page_script() const override;
  bool handle(AppContext& app, Invocation& call) override;
  // A new page starts with no listeners; the old page's registrations go with it.
  void page_load(const std::string& webview_label, PageLoad load, const std::string& url) override;

  // Main thread.
  bool has_listener(const std::string& window_label, const std::string& event);
  void emit(AppContext& app, const std::string& window_label, const std::string& event,
            const Json& payload);
  void forget_window(const std::string& window_label);
  void clear();

 private:
  struct Listener {
    std::string window_label;
    std::string webview_label;
    std::string event;
    std::uint32_t id = 0;
  };

  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace bc

// The "window-state" plugin: loads the state file at start, restores and tracks every window,
// writes the file at exit, and offers the save, restore and file-name commands to pages.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/places.hpp"
#include "webview/plugin.hpp"
#include "window_state/state_file.hpp"
#include "window_state/state_store.hpp"

namespace bc {

class WindowStatePlugin : public Plugin {
 public:
  // `flags` choose what is captured and applied on the plugin's own initiative; `env` locates
  // the configuration directory.
  WindowStatePlugin(std::uint32_t flags, std::string file_name, std::string identifier,
                    EnvLookup env = process_env());

  std::string name() const override { return "window-state"; }
  Status start(AppContext& app, const Json& settings) override;
  void window_created(AppContext& app, WindowEntry& window) override;
  void on_event(AppContext& app, LifecycleEvent& event) override;
  bool handle(AppContext& app, Invocation& call) override;

 private:
  std::optional<StateFileLocation> location() const;
  void save_command(AppContext& app, const Invocation& call) const;
  void restore_command(AppContext& app, const Invocation& call) const;

  std::uint32_t flags_;
  std::string file_name_;
  std::string identifier_;
  EnvLookup env_;
  // Shared with the window listeners and command bodies, which may outlive a hook call.
  std::shared_ptr<StateStore> store_ = std::make_shared<StateStore>();
};

}  // namespace bc

#include "window_state/window_state_plugin.hpp"

#include "bridge/invoke.hpp"
#include "core/dispatcher.hpp"
#include "core/worker_pool.hpp"
#include "webview/app_context.hpp"
#include "webview/window/window_table.hpp"
#include "window_state/handle_state_window.hpp"

namespace bc {
namespace {

Status save_open_windows(StateStore& store, AppContext& app,
                         const std::optional<StateFileLocation>& location, std::uint32_t flags) {
  return store.save(location, flags, [&app](const std::string& label) {
    auto window = std::make_unique<HandleStateWindow>(app, label);
    return window->exists() ? std::unique_ptr<StateWindow>(std::move(window)) : nullptr;
  });
}

}  // namespace

WindowStatePlugin::WindowStatePlugin(std::uint32_t flags, std::string file_name,
                                     std::string identifier, EnvLookup env)
    : flags_(flags),
      file_name_(std::move(file_name)),
      identifier_(std::move(identifier)),
      env_(std::move(env)) {}

std::optional<StateFileLocation> WindowStatePlugin::location() const {
  return state_file_location(env_, identifier_, file_name_);
}

Status WindowStatePlugin::start(AppContext& /*app*/, const Json& /*settings*/) {
  store_->load(location());
  return ok_status();
}

void WindowStatePlugin::window_created(AppContext& app, WindowEntry& window) {
  const std::string label = window.label;
  // Failures leave the window as far as the restore got; the window opens regardless.
  (void)store_->restore(label, HandleStateWindow(app, label), flags_);
  store_->insert_default_if_missing(label);
  window.listeners.push_back([store = store_,
                              window_view = std::make_shared<HandleStateWindow>(app, label), label,
                              flags = flags_](const WindowEvent& event) {
    store->track(label, *window_view, flags, event);
  });
}

void WindowStatePlugin::on_event(AppContext& app, LifecycleEvent& event) {
  // Nothing can report a failure at exit; the next start simply finds the older file.
  if (event.kind == LifecycleEvent::Kind::kExit) {
    (void)save_open_windows(*store_, app, location(), flags_);
  }
}

bool WindowStatePlugin::handle(AppContext& app, Invocation& call) {
  if (call.command == "filename") {
    run_on_worker([responder = call.responder, name = file_name_] { responder.ok(name); });
  } else if (call.command == "save_window_state") {
    save_command(app, call);
  } else if (call.command == "restore_state") {
    restore_command(app, call);
  } else {
    return false;
  }
  return true;
}

void WindowStatePlugin::save_command(AppContext& app, const Invocation& call) const {
  auto flags = call.optional_u32("flags");
  if (!flags) return call.responder.fail(flags.error());
  run_on_worker([store = store_, &app, location = location(), responder = call.responder,
                 flags = flags->value_or(flags_)] {
    if (auto valid = validate_state_flags(flags); !valid) return responder.fail(valid.error());
    if (auto saved = save_open_windows(*store, app, location, flags); !saved) {
      return responder.fail(saved.error());
    }
    responder.ok(nullptr);
  });
}

void WindowStatePlugin::restore_command(AppContext& app, const Invocation& call) const {
  // The flags are judged first, before the label is even read.
  auto flags = call.optional_u32("flags");
  if (!flags) return call.responder.fail(flags.error());
  if (auto valid = validate_state_flags(flags->value_or(flags_)); !valid) {
    return call.responder.fail(valid.error());
  }
  auto label = call.required_string("label");
  if (!label) return call.responder.fail(label.error());
  run_on_worker([store = store_, &app, responder = call.responder, label = std::move(*label),
                 flags = flags->value_or(flags_)] {
    // The restore itself runs on the main thread: there its queries answer at once, and it
    // cannot hold the restore lock while waiting for a main thread that is itself waiting for
    // that lock to restore a window being created.
    auto restored = Dispatcher::main().call<Unit>([&]() -> Status {
      const HandleStateWindow window(app, label);
      if (!window.exists()) return Error{"Couldn't find window with label: " + label};
      return store->restore(label, window, flags);
    });
    if (!restored) return responder.fail(restored.error());
    responder.ok(nullptr);
  });
}

}  // namespace bc

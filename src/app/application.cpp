#include "app/application.hpp"

#include <cstdio>

#include "app/builtin_plugins.hpp"
#include "app/channel_plugin.hpp"
#include "app/event_plugin.hpp"
#include "app/session_signals.hpp"
#include "core/dispatcher.hpp"
#include "core/signal_connection.hpp"
#include "webview/page/downloads.hpp"
#include "webview/window/window_commands.hpp"
#include "webview/window/window_events.hpp"
#include "webview/window_builder.hpp"

namespace bc {

Application::Application(ConfigRecord config, PackageInfo package, std::string invoke_key,
                         std::string invoke_script, std::vector<std::unique_ptr<Plugin>> plugins)
    : config_(std::move(config)),
      package_(std::move(package)),
      invoke_key_(std::move(invoke_key)),
      invoke_script_(std::move(invoke_script)),
      plugins_(std::move(plugins)),
      started_(plugins_.size(), false) {}

Application::~Application() = default;

Status Application::register_builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> builtins;
  builtins.push_back(make_path_plugin());
  builtins.push_back(std::make_unique<EventPlugin>());
  builtins.push_back(std::make_unique<WindowCommandsPlugin>());
  builtins.push_back(make_empty_plugin("webview"));
  builtins.push_back(make_empty_plugin("app"));
  builtins.push_back(make_empty_plugin("resources"));
  builtins.push_back(make_empty_plugin("image"));
  builtins.push_back(make_empty_plugin("menu"));
  builtins.push_back(std::make_unique<ChannelPlugin>());
  for (auto& plugin : builtins) {
    // A built-in plugin starts as it is registered; the general start pass then skips it. Like
    // any other start hook, a failing one fails the build.
    if (auto status = plugin->start(*this, Json()); !status) return status;
    std::lock_guard lock(plugin_registry_mutex_);
    plugins_.push_back(std::move(plugin));
    started_.push_back(true);
  }
  return ok_status();
}

Status Application::build() {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"Failed to initialize GTK"};
  Dispatcher::main().bind_to_current_thread();

  auto access = AccessControl::compile(config_.grants);
  if (!access) return Error{access.error()};
  access_ = std::move(access).value();

  // No application identifier: keeping one instance is the single-instance guard's job alone,
  // so GTK must not claim a bus name of its own.
  gtk_app_ =
      GObjectPtr<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));
  connect_for_life(
      G_APPLICATION(gtk_app_.get()), "activate", +[](GApplication*, gpointer) {});
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app_.get()), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return Error{error->message};
  }
  // Registering opened the process's shared session-bus connection, which by default raises
  // SIGTERM when the bus goes away. Losing the bus costs only the single-instance hand-over;
  // the window must stay.
  if (const auto bus = GObjectPtr<GDBusConnection>::adopt(
          g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))) {
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  }

  if (auto status = register_builtin_plugins(); !status) return status;
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    if (started_[i]) continue;
    const auto name = plugins_[i]->name();
    const auto found = config_.plugin_settings.find(name);
    const Json settings = found == config_.plugin_settings.end() ? Json() : found->second;
    if (auto status = plugins_[i]->start(*this, settings); !status) return status;
    started_[i] = true;
  }
  return ok_status();
}

WebKitWebView* Application::webview_of(const std::string& window_label) {
  WindowEntry* entry = windows_.find(window_label);
  return entry ? entry->webview : nullptr;
}

std::optional<bool> Application::run_command(const std::string& plugin, Invocation& call) {
  std::lock_guard lock(plugin_registry_mutex_);
  for (auto& candidate : plugins_) {
    if (candidate->name() == plugin) return candidate->handle(*this, call);
  }
  return std::nullopt;
}

Status Application::launch() {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) return Error{"the main context cannot be taken over"};
  context_acquired_ = true;
  g_main_context_push_thread_default(context);

  g_application_activate(G_APPLICATION(gtk_app_.get()));

  for (const auto& settings : config_.windows) {
    if (!settings.create) continue;
    if (auto window = create_window(settings); !window) {
      return Error{"Failed to setup app: " + window.error()};
    }
  }
  LifecycleEvent ready{LifecycleEvent::Kind::kReady, {}, nullptr, nullptr};
  dispatch_lifecycle(ready);
  return ok_status();
}

bool Application::iterate(bool blocking) {
  if (!exit_) gtk_main_iteration_do(blocking ? TRUE : FALSE);
  return !exit_;
}

int Application::finish() {
  stop_all_downloads();
  LifecycleEvent exit_event{LifecycleEvent::Kind::kExit, {}, nullptr, nullptr};
  dispatch_lifecycle(exit_event);
  pre_exit_cleanup();
  Dispatcher::main().close();
  if (context_acquired_) {
    g_main_context_pop_thread_default(g_main_context_default());
    g_main_context_release(g_main_context_default());
    context_acquired_ = false;
  }
  return 0;
}

int Application::run() {
  if (!g_main_context_acquire(g_main_context_default())) return 1;
  g_main_context_release(g_main_context_default());
  if (g_application_get_is_remote(G_APPLICATION(gtk_app_.get()))) return 0;
  watch_session_signals(*this);
  if (auto status = launch(); !status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 101;
  }
  while (iterate(true)) {
  }
  return finish();
}

void Application::end_session() {
  for (const auto& label : windows_.labels()) {
    close_window(label);
    if (WindowEntry* entry = windows_.find(label)) gtk_widget_destroy(GTK_WIDGET(entry->window));
  }
  exit_ = true;
}

void Application::deliver_exit_requested() {
  ExitRequest request(std::nullopt);
  LifecycleEvent event{LifecycleEvent::Kind::kExitRequested, {}, nullptr, &request};
  dispatch_lifecycle(event);
  if (!request.prevented()) exit_ = true;
}

void Application::pre_exit_cleanup() {
  if (cleaned_up_) return;
  cleaned_up_ = true;
  // Pages are given no resources by handle in this program; the event listeners are the only
  // per-page records the shell keeps, and they go with their windows.
  for (auto& plugin : plugins_) {
    if (auto* events = dynamic_cast<EventPlugin*>(plugin.get())) events->clear();
  }
}

void Application::dispatch_lifecycle(LifecycleEvent& event) {
  for (auto& plugin : plugins_) plugin->on_event(*this, event);
}

Result<WindowEntry*> Application::create_window(const WindowSettings& settings) {
  auto built = build_window(*this, settings);
  if (!built) return Error{built.error()};
  WindowEntry& entry = windows_.insert(std::move(built).value());
  for (auto& plugin : plugins_) plugin->window_created(*this, entry);
  return &entry;
}

void Application::emit_window_event(WindowEntry& window, const WindowEvent& event) {
  for (const auto& listener : window.listeners) listener(event);
  if (auto page_event = page_event_of(event)) {
    emit_page_event(window.label, page_event->first, page_event->second);
  }
  LifecycleEvent lifecycle{LifecycleEvent::Kind::kWindowEvent, window.label, &event, nullptr};
  dispatch_lifecycle(lifecycle);
}

EventPlugin* Application::events() {
  for (auto& plugin : plugins_) {
    if (auto* events = dynamic_cast<EventPlugin*>(plugin.get())) return events;
  }
  return nullptr;
}

void Application::emit_page_event(const std::string& window_label, const std::string& event,
                                  const Json& payload) {
  if (auto* registry = events()) registry->emit(*this, window_label, event, payload);
}

bool Application::has_page_listener(const std::string& window_label, const std::string& event) {
  auto* registry = events();
  return registry && registry->has_listener(window_label, event);
}

void Application::evaluate_script(const std::string& webview_label, std::string script) {
  auto run = [this, webview_label, script = std::move(script)]() mutable {
    WindowEntry* entry = windows_.find(webview_label);
    if (!entry || !entry->webview) return;
    entry->scripts.add(entry->webview, std::move(script));
  };
  // A script made on the main thread joins the page's waiting scripts at once: posting it
  // through the dispatcher would put it behind the rest of a burst of calls.
  Dispatcher::main().run_here_or_post(std::move(run));
}

void Application::close_window(const std::string& label) {
  WindowEntry* entry = windows_.find(label);
  if (!entry) return;
  const WindowEvent close_requested{WindowEvent::Kind::kCloseRequested};
  for (const auto& listener : entry->listeners) listener(close_requested);
  // A page that listens for the close request takes the decision over.
  const bool vetoed = has_page_listener(label, "shell://close-requested");
  emit_page_event(label, "shell://close-requested", Json());
  LifecycleEvent lifecycle{LifecycleEvent::Kind::kWindowEvent, label, &close_requested, nullptr};
  dispatch_lifecycle(lifecycle);
  if (vetoed) return;
  // The entry leaves the table once "destroy" has raised Destroyed (on_window_destroyed), which
  // runs before any child widget goes: its pages are still there to hear it.
  gtk_widget_destroy(GTK_WIDGET(entry->window));
}

void Application::on_window_destroyed(const std::string& label) {
  WindowEntry* entry = windows_.find(label);
  if (!entry) return;
  const WindowEvent destroyed{WindowEvent::Kind::kDestroyed};
  emit_window_event(*entry, destroyed);
  if (auto* registry = events()) registry->forget_window(label);
  // Its pages are still there: what they were told, the event above included, reaches them.
  entry->scripts.flush();
  windows_.remove(label);
  if (windows_.empty()) deliver_exit_requested();
}

}  // namespace bc

#include "bridge/dispatch.hpp"

#include <cstdio>

#include "app/application.hpp"
#include "bridge/command_route.hpp"
#include "bridge/constant_time.hpp"

namespace bc {

void dispatch_invoke(Application& app, InvokeRequest request, const std::string& window_label,
                     const std::string& webview_label, Responder responder) {
  const Origin origin =
      classify_origin(request.origin_url, OriginRules{app.config().start_url, {}});

  if (!constant_time_equal(request.invoke_key, app.invoke_key())) {
    // The page gets nothing: a caller without the key learns nothing about the shell.
    std::fputs("bridge request with a wrong invoke key ignored\n", stderr);
    return;
  }

  auto grants = app.access().resolve(request.command, window_label, webview_label, origin);
  auto route = route_command(request.command, origin.local, grants.has_value());
  if (const auto* rejection = std::get_if<Rejection>(&route)) {
    responder.fail(rejection->message);
    return;
  }
  auto& target = std::get<PluginCommand>(route);

  Invocation call;
  call.plugin = target.plugin;
  call.command = target.command;
  call.window_label = window_label;
  call.webview_label = webview_label;
  call.body = std::move(request.body);
  call.headers = std::move(request.headers);
  call.grants = grants.value_or(std::vector<GrantRef>{});
  call.responder = responder;

  bool handled = false;
  const bool found =
      app.with_plugin(target.plugin, [&](Plugin& plugin) { handled = plugin.handle(app, call); });
  if (!found) {
    responder.fail("plugin " + target.plugin + " not found");
  } else if (!handled) {
    responder.fail("Command " + target.command + " not found");
  }
}

}  // namespace bc

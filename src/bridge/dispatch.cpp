/*
 * Carries one request from its origin and grants through routing to a plugin's run_command.
 * Failures found on the way are answered through the responder, and a call the plugin owns is left
 * for the plugin to answer. The request's body and headers are moved into the call only after
 * routing has succeeded, so a rejected call never reaches a plugin.
 */
#include "bridge/dispatch.hpp"

#include <algorithm>

#include "bridge/access_control.hpp"
#include "bridge/bridge_host.hpp"
#include "bridge/caller_judge.hpp"
#include "bridge/command_route.hpp"
#include "config/config_record.hpp"
#include "url/origin.hpp"

namespace bc {
namespace {

bool is_shell_page_command(const ConfigRecord& config, const std::string& command) {
  const auto& commands = config.grants.shell_page;
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

}  // namespace

void dispatch_invoke(BridgeHost& app, InvokeRequest request, const std::string& window_label,
                     const std::string& webview_label, Responder responder) {
  const Origin origin =
      classify_origin(request.origin_url, OriginRules{app.config().start_url, {}});

  const std::string caller = origin_of(request.origin_url);
  auto grants = app.access().resolve(request.command, window_label, webview_label, origin);
  // The shell's own page shares the service's local grants, but needs only its window actions.
  if (caller == kShellOrigin && !is_shell_page_command(app.config(), request.command)) {
    // Without grants, route_command refuses every plugin command but fetch-channel, so the shell
    // page can still collect its large replies.
    grants.reset();
  }
  auto route = route_command(request.command, origin.local, grants.has_value());
  if (const auto* rejection = std::get_if<Rejection>(&route)) {
    responder.fail(rejection->message);
    return;
  }
  // Refers into route, which therefore has to outlive the uses of target below.
  auto& target = std::get<PluginCommand>(route);

  Invocation call;
  call.plugin = target.plugin;
  call.command = target.command;
  call.window_label = window_label;
  call.webview_label = webview_label;
  call.origin = caller;
  call.body = std::move(request.body);
  call.headers = std::move(request.headers);
  // The list is empty for a fetch-channel call that got through without a grant.
  call.grants = grants.value_or(std::vector<GrantRef>{});
  // A copy that shares the one shot, so the failures below can still be sent after the call is
  // handed over.
  call.responder = responder;

  const std::optional<bool> handled = app.run_command(target.plugin, call);
  if (!handled) {
    responder.fail("plugin " + target.plugin + " not found");
  } else if (!*handled) {
    responder.fail("Command " + target.command + " not found");
  }
}

}  // namespace bc

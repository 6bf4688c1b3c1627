#include "app/channel_plugin.hpp"

#include "bridge/channel_store.hpp"
#include "bridge/decimal.hpp"

namespace bc {

std::string ChannelPlugin::name() const {
  return std::string(kChannelPluginName);
}

bool ChannelPlugin::handle(AppContext& /*app*/, Invocation& call) {
  if (call.command != "fetch") return false;
  // Taking one entry out of the store never waits, so the call is answered here and now.
  const auto header = call.headers.find(std::string(kChannelIdHeader));
  const auto id = header == call.headers.end() ? std::nullopt : parse_u32_decimal(header->second);
  if (!id) {
    call.responder.fail("missing channel id header");
    return true;
  }
  auto payload = ChannelStore::instance().take(*id, ChannelOwner{call.webview_label, call.origin});
  if (!payload) {
    call.responder.fail("data not found");
    return true;
  }
  call.responder.respond(std::move(*payload));
  return true;
}

}  // namespace bc

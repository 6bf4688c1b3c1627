// Serves the fetch-channel command: hands a page the reply that was too large to evaluate inline.
#pragma once
#include <string>

#include "webview/plugin.hpp"

namespace bc {

class ChannelPlugin : public Plugin {
 public:
  std::string name() const override;
  // "fetch": takes the payload named by the Shell-Channel-Id header out of the channel store.
  bool handle(AppContext& app, Invocation& call) override;
};

}  // namespace bc

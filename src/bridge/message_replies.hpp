// The answers to calls that came as script messages. Each goes back as the reply to the very
// message that made the call, so it reaches the document that asked and no other; the bridge's
// world hands it on to the page half as text:
//   "<id> json <JSON text>"       run callback <id> with the parsed value
//   "<id> bytes <JSON array>"     run callback <id> with an ArrayBuffer of those bytes
//   "<id> channel <data id>"      fetch data <data id> from the channel store, then run <id>
//   "console <JSON string>"       a message that could not be read: the text goes to the console
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/channel_store.hpp"
#include "bridge/invoke.hpp"

namespace bc {

// Bytes as a JSON array of numbers: "[1,2,3]".
std::string bytes_json_array(const Bytes& bytes);

// Whether a reply may go through the channel store: never for the fetch command itself, and not
// for a page that can no longer reach the `ipc` scheme.
bool channel_allowed(const InvokeRequest& request);

// The reply to a call answered with `response`. `channel` is the calling page when the reply
// may go through the channel store (JSON structures over 8191 bytes and bytes over 1023 do),
// nullopt when it may not. When the page already has kMaxWaitingReplies waiting there, the
// call is answered with that error instead.
std::string message_reply_text(InvokeResponse response, std::uint32_t callback, std::uint32_t error,
                               const std::optional<ChannelOwner>& channel);

// The reply to a message that could not be read as a call.
std::string unreadable_message_text(std::string_view description);

}  // namespace bc

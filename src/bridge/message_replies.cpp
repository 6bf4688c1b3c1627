/*
 * Builds reply texts by the kind of the response. message_reply_text picks the callback id and,
 * when a channel owner is given, hands structures and bytes to by_channel. That either writes them
 * inline or moves them into ChannelStore and replies with the id to fetch.
 */
#include "bridge/message_replies.hpp"

#include "bridge/request_limits.hpp"
#include "core/json.hpp"

namespace bc {
namespace {

// Counted before encoding: 1023 bytes of 255 become 4093 characters of JSON.
constexpr std::size_t kMaxInlineBytes = 1023;
constexpr std::size_t kMaxInlineJson = 8191;

// Looks at the first character only. Strings, numbers and other plain values are no structure and
// go inline whatever their length.
bool is_structure(std::string_view json_text) {
  return !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
}

std::string reply(std::uint32_t id, std::string_view kind, std::string_view data) {
  std::string text = std::to_string(id);
  text.reserve(text.size() + kind.size() + data.size() + 2);
  text += ' ';
  text += kind;
  text += ' ';
  text += data;
  return text;
}

// Small payloads go inline; larger ones wait in the channel store until the page fetches them.
std::string by_channel(std::uint32_t id, std::uint32_t error, InvokeResponse payload,
                       const ChannelOwner& owner) {
  if (payload.kind == InvokeResponse::Kind::kOkBytes && payload.bytes.size() <= kMaxInlineBytes) {
    return reply(id, "bytes", bytes_json_array(payload.bytes));
  }
  if (payload.kind == InvokeResponse::Kind::kOkJson && payload.json.size() <= kMaxInlineJson) {
    return reply(id, "json", payload.json);
  }
  // The payload is moved away here, so the inline checks have to come first. Without an id the
  // reply goes to the error callback, not the success one.
  const auto data_id = ChannelStore::instance().put(std::move(payload), owner);
  if (!data_id) return reply(error, "json", json_string_literal(too_many_waiting_replies_text()));
  return reply(id, "channel", std::to_string(*data_id));
}

}  // namespace

std::string bytes_json_array(const Bytes& bytes) {
  std::string out = "[";
  // A byte takes at most three digits and a comma, so the text never outgrows this reservation.
  out.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(bytes[i]);
  }
  out.push_back(']');
  return out;
}

// A fetch answer that was itself put in the store would need another fetch, and so on without end.
bool channel_allowed(const InvokeRequest& request) {
  return request.command != kFetchChannelCommand && !request.custom_protocol_blocked;
}

std::string message_reply_text(InvokeResponse response, std::uint32_t callback, std::uint32_t error,
                               const std::optional<ChannelOwner>& channel) {
  switch (response.kind) {
    case InvokeResponse::Kind::kError:
      return reply(error, "json", response.json);
    case InvokeResponse::Kind::kOkJson:
      if (channel && is_structure(response.json)) {
        return by_channel(callback, error, std::move(response), *channel);
      }
      return reply(callback, "json", response.json);
    case InvokeResponse::Kind::kOkBytes:
      if (channel) return by_channel(callback, error, std::move(response), *channel);
      // Bytes, as the scheme would answer them: the page gets an ArrayBuffer either way.
      return reply(callback, "bytes", bytes_json_array(response.bytes));
  }
  return {};
}

std::string unreadable_message_text(std::string_view description) {
  return "console " + json_string_literal(description);
}

}  // namespace bc

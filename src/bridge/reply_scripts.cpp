#include "bridge/reply_scripts.hpp"

#include "bridge/channel_store.hpp"

namespace bc {
namespace {

constexpr std::size_t kJsonParseThreshold = 10240;
constexpr std::size_t kMaxInlineBytes = 1023;
constexpr std::size_t kMaxInlineJson = 8191;

bool is_structure(std::string_view json_text) {
  return !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
}

std::string inline_bytes(const Bytes& bytes) {
  return "new Uint8Array(" + bytes_json_array(bytes) + ").buffer";
}

}  // namespace

std::string joined_scripts(const std::vector<std::string>& scripts) {
  if (scripts.size() == 1) return scripts.front();
  std::size_t size = 0;
  for (const auto& script : scripts) size += script.size() + 32;
  std::string joined;
  joined.reserve(size);
  for (const auto& script : scripts) {
    // The line breaks end a line comment the script may close with.
    joined += "try {\n";
    joined += script;
    joined += "\n} catch (_) {}\n";
  }
  return joined;
}

std::string callback_script(std::uint32_t id, std::string_view value) {
  std::string script = "window.__SHELL_INTERNALS__.runCallback(";
  script += std::to_string(id);
  script += ", ";
  script += value;
  script += ")";
  return script;
}

std::string json_script_value(std::string_view json_text, std::size_t max_form) {
  if (json_text.size() <= kJsonParseThreshold || !is_structure(json_text)) {
    return std::string(json_text);
  }
  std::string form = "JSON.parse('";
  form.reserve(json_text.size() + json_text.size() / 8 + 14);
  for (const char c : json_text) {
    // Quote and backslash would end or bend the literal. A line break cannot stand in a
    // single-quoted literal: escaped, it becomes a line continuation, which drops only
    // whitespace between JSON tokens (JSON strings never hold a raw line break).
    if (c == '\\' || c == '\'' || c == '\n' || c == '\r') form.push_back('\\');
    form.push_back(c);
  }
  form += "')";
  if (form.size() > max_form) return std::string(json_text);
  return form;
}

std::string bytes_json_array(const Bytes& bytes) {
  std::string out = "[";
  out.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(bytes[i]);
  }
  out.push_back(']');
  return out;
}

std::string channel_fetch_script(std::uint32_t data_id, std::uint32_t id) {
  return "window.__SHELL_INTERNALS__.invoke('" + std::string(kFetchChannelCommand) +
         "', null, { headers: { '" + std::string(kChannelIdHeader) + "': '" +
         std::to_string(data_id) +
         "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) +
         ", response)).catch(console.error)";
}

std::string channel_script(std::uint32_t id, InvokeResponse payload, const ChannelOwner& owner) {
  if (payload.kind == InvokeResponse::Kind::kOkBytes && payload.bytes.size() <= kMaxInlineBytes) {
    return callback_script(id, inline_bytes(payload.bytes));
  }
  if (payload.kind == InvokeResponse::Kind::kOkJson && payload.json.size() <= kMaxInlineJson) {
    return callback_script(id, payload.json);
  }
  const std::uint32_t data_id = ChannelStore::instance().put(std::move(payload), owner);
  return channel_fetch_script(data_id, id);
}

bool channel_allowed(const InvokeRequest& request) {
  return request.command != kFetchChannelCommand && !request.custom_protocol_blocked;
}

std::string message_reply_script(InvokeResponse response, std::uint32_t callback,
                                 std::uint32_t error, const std::optional<ChannelOwner>& channel) {
  switch (response.kind) {
    case InvokeResponse::Kind::kError:
      return callback_script(error, json_script_value(response.json));
    case InvokeResponse::Kind::kOkJson:
      if (channel && is_structure(response.json)) {
        return channel_script(callback, std::move(response), *channel);
      }
      return callback_script(callback, json_script_value(response.json));
    case InvokeResponse::Kind::kOkBytes:
      if (channel) return channel_script(callback, std::move(response), *channel);
      return callback_script(callback, json_script_value(bytes_json_array(response.bytes)));
  }
  return {};
}

}  // namespace bc

#include "bridge/script_message.hpp"

#include <array>
#include <limits>

#include "bridge/json_payload.hpp"
#include "bridge/request_limits.hpp"

namespace bc {
namespace {

constexpr std::array<const char*, 6> kFields = {"cmd",     "callback", "error",
                                                "payload", "options",  "__SHELL_INVOKE_KEY__"};

Error missing_field(std::string_view name) {
  return Error{"missing field `" + std::string(name) + "`"};
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return Error{json_type_mismatch(value, "a string")};
  return value.get<std::string>();
}

Result<std::uint32_t> read_u32(const Json& value) {
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) {
    return Error{"invalid value: integer `" + value.dump() + "`, expected u32"};
  }
  return Error{json_type_mismatch(value, "u32")};
}

// options: absent or null means none; headers default to empty, the blocked flag to false.
Status read_options(const Json* options, InvokeRequest& request) {
  if (!options || options->is_null()) return ok_status();
  if (!options->is_object()) return Error{json_type_mismatch(*options, "struct Options")};
  if (const auto headers = options->find("headers");
      headers != options->end() && !headers->is_null()) {
    if (!headers->is_object()) return Error{json_type_mismatch(*headers, "a map")};
    for (const auto& [name, value] : headers->items()) {
      auto text = read_string(value);
      if (!text) return Error{text.error()};
      request.headers.emplace(name, std::move(text).value());
    }
  }
  if (const auto blocked = options->find("customProtocolIpcBlocked");
      blocked != options->end() && !blocked->is_null()) {
    if (!blocked->is_boolean()) return Error{json_type_mismatch(*blocked, "a boolean")};
    request.custom_protocol_blocked = blocked->get<bool>();
  }
  return ok_status();
}

// The six members by position; options may be missing from an object, and so may the payload
// of a head whose payload travels apart.
Result<std::array<const Json*, 6>> members_of(const Json& message, bool payload_apart) {
  std::array<const Json*, 6> members{};
  if (message.is_array()) {
    if (message.size() != kFields.size()) {
      return Error{"invalid length " + std::to_string(message.size()) +
                   ", expected struct Message with 6 elements"};
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) members[i] = &message[i];
    return members;
  }
  if (!message.is_object()) return Error{json_type_mismatch(message, "struct Message")};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const auto it = message.find(kFields[i]);
    if (it != message.end()) {
      members[i] = &*it;
    } else if (std::string_view(kFields[i]) != "options" &&
               !(payload_apart && std::string_view(kFields[i]) == "payload")) {
      return missing_field(kFields[i]);
    }
  }
  return members;
}

// The members other than the payload, read into a request.
Result<InvokeRequest> read_members(const std::array<const Json*, 6>& members) {
  const auto& [cmd, callback, error, payload, options, key] = members;
  InvokeRequest request;
  auto command = read_string(*cmd);
  if (!command) return Error{command.error()};
  request.command = std::move(command).value();
  auto callback_id = read_u32(*callback);
  if (!callback_id) return Error{callback_id.error()};
  request.callback = *callback_id;
  auto error_id = read_u32(*error);
  if (!error_id) return Error{error_id.error()};
  request.error = *error_id;
  if (auto status = read_options(options, request); !status) return Error{status.error()};
  auto invoke_key = read_string(*key);
  if (!invoke_key) return Error{invoke_key.error()};
  request.invoke_key = std::move(invoke_key).value();
  return request;
}

}  // namespace

Result<InvokeRequest> parse_script_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes) {
    return Error{"message longer than " + std::to_string(kMaxMessageBytes) + " bytes"};
  }
  auto parsed = parse_json(replace_lone_surrogate_escapes(text));
  if (!parsed) return Error{parsed.error()};
  auto members = members_of(*parsed, false);
  if (!members) return Error{members.error()};
  auto request = read_members(*members);
  if (request) request->body = *(*members)[3];
  return request;
}

Result<InvokeRequest> parse_message_head(std::string_view head) {
  if (head.size() > kMaxMessageBytes - kMaxRequestBytes) {
    return Error{"message longer than " + std::to_string(kMaxMessageBytes) + " bytes"};
  }
  auto parsed = parse_json(head);
  if (!parsed) return Error{parsed.error()};
  auto members = members_of(*parsed, true);
  if (!members) return Error{members.error()};
  return read_members(*members);
}

}  // namespace bc

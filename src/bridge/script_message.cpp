#include "bridge/script_message.hpp"

#include <array>
#include <limits>

#include "bridge/json_payload.hpp"
#include "bridge/page_headers.hpp"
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
    auto list = read_page_headers(*headers);
    if (!list) return Error{list.error()};
    for (auto& [name, value] : *list) request.headers.emplace(std::move(name), std::move(value));
  }
  if (const auto blocked = options->find("customProtocolIpcBlocked");
      blocked != options->end() && !blocked->is_null()) {
    if (!blocked->is_boolean()) return Error{json_type_mismatch(*blocked, "a boolean")};
    request.custom_protocol_blocked = blocked->get<bool>();
  }
  return ok_status();
}

// The six members by position; options may be missing from an object.
Result<std::array<const Json*, 6>> members_of(const Json& message) {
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
    } else if (std::string_view(kFields[i]) != "options") {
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
  if (text.size() > kMaxMessageBytes) return Error{message_too_long_text()};
  auto parsed = parse_json(replace_lone_surrogate_escapes(text));
  if (!parsed) return Error{parsed.error()};
  auto members = members_of(*parsed);
  if (!members) return Error{members.error()};
  auto request = read_members(*members);
  if (request) request->body = *(*members)[3];
  return request;
}

Result<MessageHead> parse_message_head(std::string_view head) {
  if (head.size() > kMaxMessageHeadBytes) return Error{head_too_long_text()};
  auto parsed = parse_json(head);
  if (!parsed) return Error{parsed.error()};
  if (!parsed->is_object()) return Error{json_type_mismatch(*parsed, "struct Message")};
  const Json& message = *parsed;
  const auto member = [&](const char* name) -> const Json* {
    const auto it = message.find(name);
    return it == message.end() ? nullptr : &*it;
  };
  MessageHead read;
  InvokeRequest& request = read.request;
  // The ids and the key first: without them the head is no call, and nothing else is told.
  for (const auto& [name, id] :
       {std::pair{"callback", &request.callback}, std::pair{"error", &request.error}}) {
    const Json* value = member(name);
    if (!value) return missing_field(name);
    auto number = read_u32(*value);
    if (!number) return Error{number.error()};
    *id = *number;
  }
  const Json* key = member("__SHELL_INVOKE_KEY__");
  if (!key) return missing_field("__SHELL_INVOKE_KEY__");
  auto invoke_key = read_string(*key);
  if (!invoke_key) return Error{invoke_key.error()};
  request.invoke_key = std::move(invoke_key).value();

  const auto rest = [&]() -> Status {
    const Json* cmd = member("cmd");
    if (!cmd) return missing_field("cmd");
    auto command = read_string(*cmd);
    if (!command) return Error{command.error()};
    request.command = std::move(command).value();
    if (auto status = read_options(member("options"), request); !status) return status;
    const Json* type = member("contentType");
    if (!type) return missing_field("contentType");
    auto content_type = read_string(*type);
    if (!content_type) return Error{content_type.error()};
    request.headers.insert_or_assign("Content-Type", std::move(content_type).value());
    const Json* binary = member("binary");
    if (binary && !binary->is_null()) {
      if (!binary->is_boolean()) return Error{json_type_mismatch(*binary, "a boolean")};
      read.binary = binary->get<bool>();
    }
    return ok_status();
  };
  if (auto status = rest(); !status) read.problem = status.error();
  return read;
}

}  // namespace bc

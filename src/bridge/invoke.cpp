#include "bridge/invoke.hpp"

#include <glib.h>

#include <limits>
#include <mutex>

namespace bc {

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  // Header names are ASCII tokens, so an ASCII-only fold is the whole of case insensitivity.
  return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
}

InvokeResponse InvokeResponse::ok(const Json& value) {
  return ok_json_text(dump_json(value));
}

InvokeResponse InvokeResponse::ok_json_text(std::string text) {
  InvokeResponse response;
  response.kind = Kind::kOkJson;
  response.json = std::move(text);
  return response;
}

InvokeResponse InvokeResponse::ok_bytes(Bytes bytes) {
  InvokeResponse response;
  response.kind = Kind::kOkBytes;
  response.bytes = std::move(bytes);
  return response;
}

InvokeResponse InvokeResponse::error(const Json& value) {
  InvokeResponse response;
  response.kind = Kind::kError;
  response.json = dump_json(value);
  return response;
}

InvokeResponse InvokeResponse::error_text(const std::string& message) {
  return error(Json(message));
}

struct Responder::State {
  std::mutex mutex;
  Fn fn;
};

Responder::Responder(Fn fn) : state_(std::make_shared<State>()) {
  state_->fn = std::move(fn);
}

void Responder::respond(InvokeResponse response) const {
  if (!state_) return;
  Fn fn;
  {
    std::lock_guard lock(state_->mutex);
    fn = std::move(state_->fn);
    state_->fn = nullptr;
  }
  // Called outside the lock: a reply may itself block on the main thread.
  if (fn) fn(std::move(response));
}

void Responder::from(const Result<Json>& result) const {
  if (result.ok()) {
    ok(result.value());
  } else {
    fail(result.error());
  }
}

namespace {

// The argument `name` of a JSON-object body; null when the body has no such member (bytes and
// non-object bodies carry no named arguments).
const Json* argument(const InvokeBody& body, const std::string& name) {
  const auto* json = std::get_if<Json>(&body);
  if (!json || !json->is_object()) return nullptr;
  const auto it = json->find(name);
  return it == json->end() ? nullptr : &*it;
}

Error invalid_argument(const std::string& name, const std::string& command,
                       const std::string& description) {
  return Error{"invalid args `" + name + "` for command `" + command + "`: " + description};
}

}  // namespace

Result<std::optional<std::string>> Invocation::optional_string(const std::string& name) const {
  const Json* value = argument(body, name);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return invalid_argument(name, command, json_type_mismatch(*value, "a string"));
  }
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::uint32_t>> Invocation::optional_u32(const std::string& name) const {
  const Json* value = argument(body, name);
  if (!value || value->is_null()) return std::optional<std::uint32_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) {
      return std::optional<std::uint32_t>(static_cast<std::uint32_t>(number));
    }
  }
  if (value->is_number_integer()) {
    // Right type, out of range: the reader calls this an invalid value rather than a type.
    return invalid_argument(name, command,
                            "invalid value: integer `" + value->dump() + "`, expected u32");
  }
  return invalid_argument(name, command, json_type_mismatch(*value, "u32"));
}

Result<std::string> Invocation::required_string(const std::string& name) const {
  const Json* value = argument(body, name);
  if (!value) return Error{"command " + command + " missing required key " + name};
  if (!value->is_string()) {
    return invalid_argument(name, command, json_type_mismatch(*value, "a string"));
  }
  return value->get<std::string>();
}

}  // namespace bc

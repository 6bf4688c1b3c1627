// The records of one bridge call, shared by both transports and every command set.
// No GTK here: requests are built and answered by pure code, the engine glue stays apart.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace bc {

using Bytes = std::vector<std::uint8_t>;

// Request headers; names compare without regard to case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::map<std::string, std::string, HeaderNameLess>;

// A call's arguments: JSON, or raw bytes for an octet-stream body.
using InvokeBody = std::variant<Json, Bytes>;

struct InvokeRequest {
  std::string command;  // full command, e.g. "plugin:window|minimize"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string origin_url;
  InvokeBody body = Json::object();
  Headers headers;
  std::string invoke_key;
  bool custom_protocol_blocked = false;
};

struct InvokeResponse {
  enum class Kind { kOkJson, kOkBytes, kError };
  Kind kind = Kind::kOkJson;
  std::string json;  // JSON text for kOkJson and kError
  Bytes bytes;       // for kOkBytes

  static InvokeResponse ok(const Json& value);
  static InvokeResponse ok_json_text(std::string text);
  static InvokeResponse ok_bytes(Bytes bytes);
  static InvokeResponse error(const Json& value);
  // An error whose value is the text as a JSON string.
  static InvokeResponse error_text(const std::string& message);
};

// One-shot reply for one call. Copies share the one shot; the first call wins and later calls
// are ignored. Safe to call from any thread. Dropping every copy without a call sends nothing.
class Responder {
 public:
  using Fn = std::function<void(InvokeResponse)>;
  Responder() = default;
  explicit Responder(Fn fn);

  void respond(InvokeResponse response) const;
  void ok(const Json& value) const { respond(InvokeResponse::ok(value)); }
  void fail(const std::string& message) const { respond(InvokeResponse::error_text(message)); }
  // Answers from a command body's result.
  void from(const Result<Json>& result) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Grants found for a call by the access decision, handed to the command (scope is unused here).
struct GrantRef {
  std::size_t index = 0;
};

// What a command set receives: the command name inside the plugin and the call's context.
struct Invocation {
  std::string plugin;
  std::string command;
  std::string window_label;
  std::string webview_label;
  std::string origin;  // scheme://host[:port] of the calling page
  InvokeBody body = Json::object();
  Headers headers;
  std::vector<GrantRef> grants;
  Responder responder;

  // Reads an optional argument of the JSON body. Absent or null gives nullopt; a value of the
  // wrong type gives "invalid args `name` for command `command`: <reader's description>".
  Result<std::optional<std::string>> optional_string(const std::string& name) const;
  Result<std::optional<std::uint32_t>> optional_u32(const std::string& name) const;
  // A required argument; missing gives "command <command> missing required key <name>".
  Result<std::string> required_string(const std::string& name) const;
};

}  // namespace bc

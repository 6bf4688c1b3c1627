// The `ipc` and `shell` schemes without the engine: a raw request goes in, and what comes out is
// a response to send now, a request to dispatch, or a failure of the request itself.
#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "bridge/invoke.hpp"
#include "bridge/invoke_request.hpp"

namespace bc {

// A request as far as it can be judged without its body.
struct SchemeRequest {
  std::string url;
  std::string method;        // "GET" when the engine gives none
  HeaderList headers;        // only pairs that passed `is_acceptable_header` (page_headers.hpp)
  bool has_webview = false;  // the shell knows the web view that sent it
};

struct SchemeResponse {
  unsigned status = 200;
  HeaderList headers;  // Content-Type among them when the body has one
  Bytes body;
};

// The engine's request fails with this text instead of getting a response.
struct SchemeFailure {
  std::string message;
};

using IpcRoute = std::variant<SchemeResponse, InvokeRequest, SchemeFailure>;

// Everything up to the body: a response to send now, a request whose headers passed (its body
// still unread), or a failure of the request itself.
IpcRoute route_ipc_request(const SchemeRequest& request);

// The second step, once the caller has checked the key: the body read into the request, or the
// status 500 answer that any other malformed request gets.
std::variant<InvokeRequest, SchemeResponse> with_body(InvokeRequest request, const Bytes& body);

// The status 500 answer to a malformed request: the text, as plain text.
SchemeResponse malformed_request_response(std::string_view text);

// The answer of a dispatched call: always status 200, the outcome in Shell-Response.
SchemeResponse custom_protocol_response(const InvokeResponse& response);

// The Content-Type to hand the engine separately, when the headers carry a visible one.
std::string content_type_of(const SchemeResponse& response);

// The shell's own scheme serves its compiled-in files (bridge/shell_pages.hpp); any other path
// is an error.
SchemeResponse shell_scheme_response(std::string_view path, std::string_view allowed_origin);

}  // namespace bc

/*
 * Routes `ipc` requests and shapes the responses to them. route_ipc_request either answers by
 * itself or returns an invoke request built from the URL and headers; with_body then adds the
 * body, and custom_protocol_response wraps the command's result. shell_scheme_response stands
 * apart: it serves built-in assets and names one allowed origin instead of "*".
 */
#include "bridge/scheme_router.hpp"

#include <glib.h>

#include "bridge/media_type.hpp"
#include "bridge/shell_pages.hpp"

namespace bc {
namespace {

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Pages on other origins call the scheme; without these they could not read any answer.
void add_cors(SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
}

SchemeResponse plain_text(unsigned status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = bytes_of(text);
  add_cors(response);
  return response;
}

}  // namespace

IpcRoute route_ipc_request(const SchemeRequest& request) {
  // Checked still encoded: a path whose escapes are not UTF-8 is a valid request whose command
  // carries U+FFFD for the bad bytes, not a broken one.
  if (!g_uri_is_valid(request.url.c_str(),
                      static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED),
                      nullptr)) {
    return SchemeFailure{"Internal server error: could not create request."};
  }
  // Answered before the web view and headers are checked: a browser's preflight does not carry the
  // values of the page's custom headers, so the key check could not pass.
  if (request.method == "OPTIONS") {
    SchemeResponse response;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cors(response);
    return response;
  }
  if (request.method != "POST") return plain_text(405, "only POST and OPTIONS are allowed");
  if (!request.has_webview)
    return malformed_request_response("failed to acquire webview reference");
  auto built = build_invoke_request(request.url, request.headers);
  if (!built) return malformed_request_response(built.error());
  return std::move(built).value();
}

// A separate step, so that the header checks in route_ipc_request are over before a body is
// parsed. When the body cannot be read, the request is dropped and the error response takes its
// place.
std::variant<InvokeRequest, SchemeResponse> with_body(InvokeRequest request, const Bytes& body) {
  if (auto read = read_invoke_body(request, body); !read) {
    return malformed_request_response(read.error());
  }
  return request;
}

SchemeResponse malformed_request_response(std::string_view text) {
  return plain_text(500, text);
}

// A failed command is told by Shell-Response, not by the status, which stays at its default. Page
// script on another origin can read that header because add_cors exposes it. Errors travel as
// JSON, like results that are not bytes.
SchemeResponse custom_protocol_response(const InvokeResponse& invoke) {
  SchemeResponse response;
  const bool bytes = invoke.kind == InvokeResponse::Kind::kOkBytes;
  response.headers.emplace_back("Shell-Response",
                                invoke.kind == InvokeResponse::Kind::kError ? "error" : "ok");
  response.headers.emplace_back("Content-Type",
                                bytes ? "application/octet-stream" : "application/json");
  response.body = bytes ? invoke.bytes : bytes_of(invoke.json);
  add_cors(response);
  return response;
}

// A Content-Type whose value is not visible text is passed over and the search goes on, so a later
// one can still be returned; with none left the result is empty.
std::string content_type_of(const SchemeResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0 && is_visible_text(value)) {
      return value;
    }
  }
  return {};
}

SchemeResponse shell_scheme_response(std::string_view path, std::string_view allowed_origin) {
  SchemeResponse response;
  if (const auto asset = shell_asset(path)) {
    response.headers.emplace_back("Content-Type", std::string(asset->content_type));
    // Keeps the browser from guessing another type than the one declared.
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(allowed_origin));
    response.body = bytes_of(asset->body);
    return response;
  }
  response.status = 500;
  response.headers.emplace_back("Content-Type", "text/plain");
  // The failure names the allowed origin too, or a page there could not read the text.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(allowed_origin));
  response.body = bytes_of("asset not found: " + std::string(path));
  return response;
}

}  // namespace bc

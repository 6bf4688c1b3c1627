// An `ipc` scheme request as the engine hands it over: method, URL, headers, body.
// Input: the method line, the URL line, "Name: value" lines up to an empty line, then the body;
// the whole after expand_repeats, so small inputs can stand for large or deeply nested bodies.
#include <glib.h>

#include <cstdlib>
#include <string>
#include <variant>

#include "bridge/page_headers.hpp"
#include "bridge/scheme_router.hpp"
#include "fuzz_lines.hpp"
#include "url/origin.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input =
      bc::fuzz::expand_repeats(std::string_view(reinterpret_cast<const char*>(data), size));
  bc::fuzz::Lines lines(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  bc::SchemeRequest request;
  request.method = std::string(lines.next());
  request.url = std::string(lines.next());
  request.has_webview = true;
  while (!lines.empty()) {
    const std::string_view line = lines.next();
    if (line.empty()) break;
    const auto colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    // The engine glue passes on only acceptable pairs; anything else never reaches the router.
    if (bc::is_acceptable_header(name, value)) request.headers.emplace_back(name, value);
  }
  const std::string_view body_text = lines.rest();
  const bc::Bytes body(body_text.begin(), body_text.end());

  // The URL goes through every reader of it: the origin and the command are computed from
  // page-controlled text as well.
  (void)bc::origin_of(request.url);
  if (auto command = bc::command_from_url(request.url)) {
    // Commands are compared and shown as text, so they must always be valid UTF-8.
    check(g_utf8_validate(command->data(), static_cast<gssize>(command->size()), nullptr));
  }

  auto route = bc::route_ipc_request(request);
  if (auto* invoke = std::get_if<bc::InvokeRequest>(&route)) {
    // Only visible-text credentials may come out of a successful build.
    check(bc::is_visible_text(invoke->invoke_key));
    check(bc::is_visible_text(invoke->origin_url));
    (void)bc::custom_protocol_response(bc::InvokeResponse::error_text(invoke->command));
    // The body, read once the key has passed, and what the shell does with it afterwards.
    auto complete = bc::with_body(*invoke, body);
    if (auto* call = std::get_if<bc::InvokeRequest>(&complete)) {
      const bc::InvokeRequest copy = *call;
      if (const auto* json = std::get_if<bc::Json>(&copy.body)) (void)bc::dump_json(*json);
    } else {
      const auto& refused = std::get<bc::SchemeResponse>(complete);
      check(refused.status == 500 && bc::content_type_of(refused) == "text/plain");
    }
  } else if (auto* response = std::get_if<bc::SchemeResponse>(&route)) {
    (void)bc::content_type_of(*response);
  }
  return 0;
}

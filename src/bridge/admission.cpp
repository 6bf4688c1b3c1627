#include "bridge/admission.hpp"

#include "bridge/caller_judge.hpp"
#include "bridge/constant_time.hpp"
#include "bridge/message_replies.hpp"
#include "bridge/page_headers.hpp"
#include "bridge/refusal_log.hpp"
#include "bridge/request_limits.hpp"
#include "bridge/script_message.hpp"
#include "url/origin.hpp"

namespace bc {
namespace {

// A mismatch writes a line (rationed, without either key). Asked as early as each path can:
// before anything else a stranger sent is read or parsed.
bool holds_invoke_key(const Gate& gate, const std::string& key) {
  if (constant_time_equal(key, gate.invoke_key)) return true;
  log_refused_call("bridge request with a wrong invoke key ignored");
  return false;
}

Decision budgeted(const Gate& gate, InvokeRequest request, std::size_t bytes,
                  std::optional<ChannelOwner> channel) {
  auto taken = CallBudget::take(gate.budget, bytes);
  if (!taken.ticket) return Reject{taken.refusal, request.error};
  return Admit{std::move(request), std::move(taken.ticket), std::move(channel)};
}

Answer malformed(SchemeResponse response) {
  log_refused_call("malformed bridge request answered");
  return Answer{std::move(response)};
}

// A text a page handed to ipc.postMessage: a whole call, its payload inline.
Decision admit_posted_text(const Gate& gate, const PostedMessage& posted) {
  auto request = parse_script_message(posted.first);
  if (!request) return Reject{request.error(), std::nullopt};
  if (!holds_invoke_key(gate, request->invoke_key)) return Refuse{};
  const std::size_t header_bytes = page_header_bytes(request->headers);
  if (header_bytes > kMaxHeaderBytes) return Reject{headers_too_large_text(), request->error};
  request->origin_url = posted.stamp;
  std::optional<ChannelOwner> channel;
  if (channel_allowed(*request))
    channel = ChannelOwner{gate.webview_label, posted.stamp, gate.document};
  return budgeted(gate, std::move(request).value(), posted.first.size(), std::move(channel));
}

// A call of the bridge's world: the head, and the body a scheme request would carry.
Decision admit_bridge_call(const Gate& gate, const PostedMessage& posted) {
  auto head = parse_message_head(posted.first);
  if (!head) return Reject{head.error(), std::nullopt};
  InvokeRequest& request = head->request;
  if (!holds_invoke_key(gate, request.invoke_key)) return Refuse{};
  const auto reject = [&](std::string text) { return Reject{std::move(text), request.error}; };
  if (head->problem) return reject(*head->problem);
  const std::size_t header_bytes = page_header_bytes(request.headers);
  if (header_bytes > kMaxHeaderBytes) return reject(headers_too_large_text());
  const std::string& text = *posted.payload;
  // Char codes past 0x7F take two bytes of UTF-8: the text is looked at only while it can still
  // be within the bound.
  if (text.size() > (head->binary ? 2 : 1) * kMaxRequestBytes) {
    return reject(payload_too_large_text());
  }
  std::optional<std::string> decoded;
  if (head->binary) {
    decoded = char_codes_to_bytes(text);
    if (!decoded) return reject("binary payload holds a character past U+00FF");
  }
  const std::string& bytes = decoded ? *decoded : text;
  if (auto read = read_invoke_body(request, Bytes(bytes.begin(), bytes.end())); !read) {
    return reject(read.error());
  }
  request.origin_url = posted.stamp;
  std::optional<ChannelOwner> channel;
  if (channel_allowed(request))
    channel = ChannelOwner{gate.webview_label, posted.stamp, gate.document};
  return budgeted(gate, std::move(request), bytes.size() + header_bytes, std::move(channel));
}

}  // namespace

Decision admit_scheme_request(const Gate& gate, const SchemeRequest& scheme,
                              const BodyReader& read_body) {
  auto route = route_ipc_request(scheme);
  if (const auto* failure = std::get_if<SchemeFailure>(&route)) {
    log_refused_call("malformed bridge request failed");
    return Fail{failure->message};
  }
  if (auto* response = std::get_if<SchemeResponse>(&route)) {
    if (response->status == 200) return Answer{std::move(*response)};
    return malformed(std::move(*response));
  }
  // Key and caller first: nothing else is looked at for a caller that may not call at all.
  auto& request = std::get<InvokeRequest>(route);
  if (!holds_invoke_key(gate, request.invoke_key)) return Refuse{};
  // Only the page the engine has committed in the web view may speak for it: not a frame of
  // another origin, and not a page that is being navigated away from.
  if (!speaks_for_committed_page(origin_of(request.origin_url), gate.committed_origin)) {
    log_refused_call("bridge request from outside the top-level page ignored");
    return Refuse{};
  }
  const std::size_t header_bytes = page_header_bytes(scheme.headers);
  if (header_bytes > kMaxHeaderBytes) {
    return malformed(malformed_request_response(headers_too_large_text()));
  }
  const auto body = read_body(kMaxRequestBytes + 1);
  if (!body) return Fail{"Could not read the request body."};
  auto complete = with_body(std::move(request), *body);
  if (auto* response = std::get_if<SchemeResponse>(&complete))
    return malformed(std::move(*response));
  return budgeted(gate, std::get<InvokeRequest>(std::move(complete)), body->size() + header_bytes,
                  std::nullopt);
}

Decision admit_script_message(const Gate& gate, const PostedMessage& posted) {
  // A document that is no longer the committed one, or one the view is leaving, speaks for
  // nobody: its call is dropped unanswered, like a call without the key.
  if (!speaks_for_committed_page(posted.stamp, gate.committed_origin)) {
    log_refused_call("bridge message from a page that is not the committed one ignored");
    return Refuse{};
  }
  return posted.payload ? admit_bridge_call(gate, posted) : admit_posted_text(gate, posted);
}

SchemeResponse scheme_rejection(const Reject& rejection) {
  return custom_protocol_response(InvokeResponse::error_text(rejection.text));
}

std::string message_rejection(const Reject& rejection) {
  if (!rejection.error_id) return unreadable_message_text(rejection.text);
  return message_reply_text(InvokeResponse::error_text(rejection.text), 0, *rejection.error_id,
                            std::nullopt);
}

}  // namespace bc

// One road in for both transports. Whichever way a call came, this piece alone decides whether
// the shell takes it: the key, the caller, the page's headers, every bound on what the call makes
// the shell hold, the budget of calls in flight, and the text of every refusal. The engine
// adapters (webview/bridge/) only read what the engine hands them, feed it here and deliver the
// answer, so the two paths cannot drift apart. No GTK and no WebKit here.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/call_budget.hpp"
#include "bridge/channel_store.hpp"
#include "bridge/invoke.hpp"
#include "bridge/scheme_router.hpp"

namespace bc {

// What a call is judged against, as the adapter found it for the web view the call came from.
struct Gate {
  std::string_view invoke_key;
  // The origin of the document committed in the view (the committed-page record); empty while
  // none has committed.
  std::string_view committed_origin;
  // What the view has in flight on the call's path.
  std::shared_ptr<CallBudget> budget;
  std::string webview_label;
  // The number of the committed document in its view, for replies kept in the channel store.
  std::uint64_t document = 0;
};

// What the bridge's world posted: [stamp, text] for a text a page handed to ipc.postMessage,
// [stamp, head, payload] for a call of the bridge itself. The stamp is the origin of the
// document the bridge's world runs in.
struct PostedMessage {
  std::string stamp;
  std::string first;
  std::optional<std::string> payload;
};

// The caller learns nothing: a scheme request fails as an unreachable place does, a message gets
// the engine's empty reply.
struct Refuse {};
// The call's promise is rejected with `text`: through `error_id` on the message path (a text
// that is no call at all, without one, goes to the page's console); on the scheme as a refused
// call (status 200, Shell-Response "error").
struct Reject {
  std::string text;
  std::optional<std::uint32_t> error_id;
};
// The scheme request is answered with this response and no call runs (OPTIONS, a method other
// than POST, a malformed request: the page reads the text of a status 500).
struct Answer {
  SchemeResponse response;
};
// The engine's scheme request fails with this text.
struct Fail {
  std::string text;
};
// The call goes to dispatch, holding its room in the budget until the ticket goes.
struct Admit {
  InvokeRequest request;
  std::shared_ptr<CallBudget::Ticket> ticket;
  // Where a large reply may wait for the page (message path only; see channel_allowed).
  std::optional<ChannelOwner> channel;
};
using Decision = std::variant<Refuse, Reject, Answer, Fail, Admit>;

// Reads at most `at_most` bytes of the request body; nullopt when the body cannot be read. Called
// only for a caller that holds the key and speaks for the committed page.
using BodyReader = std::function<std::optional<Bytes>(std::size_t at_most)>;

// Main thread. A request on the `ipc` scheme. Checks in order: the request as the router reads it
// (command, content type, key, Origin, ids), the key, the caller, the page's headers, the body,
// the budget.
Decision admit_scheme_request(const Gate& gate, const SchemeRequest& request,
                              const BodyReader& read_body);

// Main thread. A script message. Checks in order: the caller (its stamp), the head or text, the
// key, the page's headers, the payload, the budget.
Decision admit_script_message(const Gate& gate, const PostedMessage& posted);

// The answers a rejection is delivered as on each path.
SchemeResponse scheme_rejection(const Reject& rejection);
std::string message_rejection(const Reject& rejection);

}  // namespace bc

#include "bridge/script_messages.hpp"

#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_host.hpp"
#include "bridge/call_budget.hpp"
#include "bridge/caller_judge.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/json_payload.hpp"
#include "bridge/message_replies.hpp"
#include "bridge/page_record.hpp"
#include "bridge/refusal_log.hpp"
#include "bridge/request_limits.hpp"
#include "bridge/script_message.hpp"
#include "core/dispatcher.hpp"
#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

// The window whose web view posts through `manager`; each web view has a manager of its own.
std::optional<std::string> window_of(BridgeHost& app, WebKitUserContentManager* manager) {
  for (const auto& label : app.window_labels()) {
    WebKitWebView* webview = app.webview_of(label);
    if (webview && webkit_web_view_get_user_content_manager(webview) == manager) return label;
  }
  return std::nullopt;
}

// The pending reply to one message, with the script context its value is made in. Engine
// objects live on the main thread: a reply dropped elsewhere is let go there.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::add_ref(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    auto& dispatcher = Dispatcher::main();
    if (dispatcher.on_main_thread()) {
      webkit_script_message_reply_unref(reply_);
      return;
    }
    // Bare pointers: a task the dispatcher drops leaks them rather than touching the engine off
    // its thread.
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_.release();
    dispatcher.post([reply, context] {
      webkit_script_message_reply_unref(reply);
      (void)GObjectPtr<JSCContext>::adopt(context);
    });
  }

  // Main thread.
  void send(const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    auto value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

std::optional<std::string> string_at(JSCValue* array, guint index) {
  auto item = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(array, index));
  if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_string(item.get()));
  return text ? std::optional<std::string>(text.get()) : std::nullopt;
}

// What the bridge's world posts: [stamp, message] for a text a page hands to ipc.postMessage, or
// [stamp, head, payload] for a call of the bridge itself. The stamp is the origin of the
// document the bridge's world runs in, read from its own `location`, which page code cannot
// reach.
struct Posted {
  std::string stamp;
  std::string first;
  std::optional<std::string> payload;
};

std::optional<Posted> read_posted(JSCValue* value) {
  if (!jsc_value_is_array(value)) return std::nullopt;
  auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
  const int count = length ? jsc_value_to_int32(length.get()) : 0;
  if (count != 2 && count != 3) return std::nullopt;
  auto stamp = string_at(value, 0);
  auto first = string_at(value, 1);
  if (!stamp || !first) return std::nullopt;
  Posted posted{std::move(*stamp), std::move(*first), std::nullopt};
  if (count == 3) {
    posted.payload = string_at(value, 2);
    if (!posted.payload) return std::nullopt;
  }
  return posted;
}

gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                    WebKitScriptMessageReply* reply, gpointer data) {
  auto& app = *static_cast<BridgeHost*>(data);
  const auto window = window_of(app, manager);
  if (!window) return FALSE;
  const std::string label = *window;
  WebKitWebView* webview = app.webview_of(label);

  // Anything else was not posted by the bridge's world; it gets the engine's empty reply.
  auto posted = read_posted(value);
  if (!posted) return FALSE;
  const PageRecord& record = page_record(webview);
  // A document that is no longer the committed one, or one the view is leaving, speaks for
  // nobody: its call is dropped unanswered, like a call without the key.
  if (!speaks_for_committed_page(posted->stamp, record.committed_origin)) {
    log_refused_call("bridge message from a page that is not the committed one ignored");
    return FALSE;
  }

  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Result<InvokeRequest> request = Error{""};
  std::size_t size = 0;
  if (posted->payload) {
    request = parse_message_head(posted->first);
    if (!request) {
      pending->send(unreadable_message_text(request.error()));
      return TRUE;
    }
    // The payload is parsed only for a caller that holds the key.
    if (!holds_invoke_key(app, request->invoke_key)) return TRUE;
    size = posted->payload->size();
    auto payload = read_json_payload(*posted->payload);
    if (!payload) {
      pending->send(message_reply_text(InvokeResponse::error_text(payload.error()),
                                       request->callback, request->error, std::nullopt));
      return TRUE;
    }
    request->body = std::move(payload).value();
  } else {
    request = parse_script_message(posted->first);
    if (!request) {
      pending->send(unreadable_message_text(request.error()));
      return TRUE;
    }
    if (!holds_invoke_key(app, request->invoke_key)) return TRUE;
    size = posted->first.size();
  }
  request->origin_url = posted->stamp;

  const std::uint32_t callback = request->callback;
  const std::uint32_t error = request->error;
  auto taken = CallBudget::take(record.message_calls, size);
  if (!taken.ticket) {
    pending->send(message_reply_text(InvokeResponse::error_text(taken.refusal), callback, error,
                                     std::nullopt));
    return TRUE;
  }
  std::optional<ChannelOwner> channel;
  if (channel_allowed(*request)) channel = ChannelOwner{label, posted->stamp};
  Responder responder([pending, callback, error, channel = std::move(channel),
                       ticket = std::move(taken.ticket)](InvokeResponse response) {
    std::string text = message_reply_text(std::move(response), callback, error, channel);
    auto& dispatcher = Dispatcher::main();
    if (dispatcher.on_main_thread()) {
      pending->send(text);
      return;
    }
    dispatcher.post([pending, ticket, text = std::move(text)] { pending->send(text); });
  });
  dispatch_invoke(app, std::move(request).value(), label, label, std::move(responder));
  return TRUE;
}

}  // namespace

void connect_script_messages(BridgeHost& app, WebKitUserContentManager* manager,
                             const char* world_name) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc",
                                                                         world_name);
  g_signal_connect(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message),
                   &app);
}

}  // namespace bc

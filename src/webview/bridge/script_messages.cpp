#include "webview/bridge/script_messages.hpp"

#include <memory>
#include <optional>
#include <string>

#include "bridge/admission.hpp"
#include "bridge/channel_store.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/message_replies.hpp"
#include "core/dispatcher.hpp"
#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/app_context.hpp"
#include "webview/bridge/bridge_views.hpp"
#include "webview/bridge/page_record.hpp"
#include "webview/engine_refs.hpp"

namespace bc {
namespace {

using ReplyPtr = RefPtr<WebKitScriptMessageReply>;

// The pending reply to one message, with the script context its value is made in. Engine
// objects live on the main thread: a reply dropped elsewhere is let go there.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(ReplyPtr::add_ref(reply)), context_(GObjectPtr<JSCContext>::add_ref(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // Bare pointers: a task the dispatcher drops leaks them rather than touching the engine off
    // its thread.
    WebKitScriptMessageReply* reply = reply_.release();
    JSCContext* context = context_.release();
    Dispatcher::main().run_here_or_post([reply, context] {
      (void)ReplyPtr::adopt(reply);
      (void)GObjectPtr<JSCContext>::adopt(context);
    });
  }

  // Main thread.
  void send(const std::string& text) {
    const auto bytes = RefPtr<GBytes>::adopt(g_bytes_new(text.data(), text.size()));
    auto value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  ReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

// The text at `index`, as UTF-8, NUL characters included (bytes travel as char codes).
std::optional<std::string> string_at(JSCValue* array, guint index) {
  auto item = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(array, index));
  if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
  const auto bytes = RefPtr<GBytes>::adopt(jsc_value_to_string_as_bytes(item.get()));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

// What the bridge's world posts: [stamp, text] or [stamp, head, payload] (bridge/admission.hpp).
// The stamp is the origin of the document the bridge's world runs in, read from its own
// `location`, which page code cannot reach.
std::optional<PostedMessage> read_posted(JSCValue* value) {
  if (!jsc_value_is_array(value)) return std::nullopt;
  auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
  const int count = length ? jsc_value_to_int32(length.get()) : 0;
  if (count != 2 && count != 3) return std::nullopt;
  auto stamp = string_at(value, 0);
  auto first = string_at(value, 1);
  if (!stamp || !first) return std::nullopt;
  PostedMessage posted{std::move(*stamp), std::move(*first), std::nullopt};
  if (count == 3) {
    posted.payload = string_at(value, 2);
    if (!posted.payload) return std::nullopt;
  }
  return posted;
}

// The view whose user content manager carries the handler.
struct MessageRoute {
  AppContext* app;
  WebKitWebView* webview;  // owns the manager, so it outlives every message
};

// Hands the admitted call to dispatch; its answer is the reply to the message.
void run(AppContext& app, std::shared_ptr<PendingReply> pending, Admit admitted,
         const std::string& label) {
  const std::uint32_t callback = admitted.request.callback;
  const std::uint32_t error = admitted.request.error;
  Responder responder([pending, callback, error, channel = std::move(admitted.channel),
                       ticket = std::move(admitted.ticket)](InvokeResponse response) {
    Dispatcher::main().run_here_or_post(
        [pending, ticket,
         text = message_reply_text(std::move(response), callback, error, channel)] {
          pending->send(text);
        });
  });
  dispatch_invoke(app, std::move(admitted.request), label, label, std::move(responder));
}

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                    WebKitScriptMessageReply* reply, MessageRoute* route) {
  AppContext& app = *route->app;
  const auto window = window_showing(app, route->webview);
  if (!window) return FALSE;
  // Anything else was not posted by the bridge's world; it gets the engine's empty reply.
  auto posted = read_posted(value);
  if (!posted) return FALSE;
  const PageRecord& record = page_record(route->webview);
  auto decision =
      admit_script_message(gate_for(app, record, *window, record.message_calls), *posted);
  if (std::holds_alternative<Refuse>(decision)) return FALSE;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (const auto* rejection = std::get_if<Reject>(&decision)) {
    pending->send(message_rejection(*rejection));
  } else {
    run(app, std::move(pending), std::get<Admit>(std::move(decision)), *window);
  }
  return TRUE;
}

// Replies kept for the documents of a view are let go as soon as nobody is left to fetch them.
struct ViewLabel {
  std::string label;
};

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, ViewLabel* view) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  ChannelStore::instance().begin_document(view->label, page_record(webview).document);
}

void on_destroy(WebKitWebView* /*webview*/, ViewLabel* view) {
  ChannelStore::instance().forget_webview(view->label);
}

}  // namespace

void connect_script_messages(AppContext& app, WebKitWebView* webview, const std::string& label,
                             const char* world_name) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webview);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc",
                                                                         world_name);
  connect_owning(manager, "script-message-with-reply-received::ipc", +on_message,
                 std::make_unique<MessageRoute>(MessageRoute{&app, webview}));
  connect_owning(webview, "load-changed", +on_load_changed,
                 std::make_unique<ViewLabel>(ViewLabel{label}));
  connect_owning(webview, "destroy", +on_destroy, std::make_unique<ViewLabel>(ViewLabel{label}));
}

}  // namespace bc

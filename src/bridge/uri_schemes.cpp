#include "bridge/uri_schemes.hpp"

#include <memory>
#include <optional>
#include <string>

#include "bridge/body_stream.hpp"
#include "bridge/bridge_host.hpp"
#include "bridge/caller_judge.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/page_record.hpp"
#include "bridge/refusal_log.hpp"
#include "bridge/request_limits.hpp"
#include "bridge/scheme_router.hpp"
#include "config/config_record.hpp"
#include "core/dispatcher.hpp"
#include "core/gobject_ptr.hpp"
#include "url/origin.hpp"

namespace bc {
namespace {

using RequestPtr = GObjectPtr<WebKitURISchemeRequest>;

// Engine objects must die on the main thread, yet a responder may be dropped on a worker: the
// last reference is handed back to the main thread before it is let go.
class MainThreadRef {
 public:
  explicit MainThreadRef(RequestPtr request) : request_(std::move(request)) {}
  MainThreadRef(const MainThreadRef&) = delete;
  MainThreadRef& operator=(const MainThreadRef&) = delete;
  ~MainThreadRef() {
    auto& dispatcher = Dispatcher::main();
    if (dispatcher.on_main_thread()) return;
    // The task holds a bare pointer so that a task the dispatcher drops leaks one reference
    // rather than touching the engine off its thread.
    WebKitURISchemeRequest* request = request_.release();
    dispatcher.post([request] { (void)RequestPtr::adopt(request); });
  }
  WebKitURISchemeRequest* get() const { return request_.get(); }

 private:
  RequestPtr request_;
};

HeaderList read_headers(SoupMessageHeaders* headers) {
  HeaderList list;
  if (!headers) return list;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    if (is_acceptable_header(name, value)) list.emplace_back(name, value);
  }
  return list;
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), response.status, nullptr);
  if (const auto type = content_type_of(response); !type.empty()) {
    webkit_uri_scheme_response_set_content_type(reply.get(), type.c_str());
  }
  // Page script sees only headers in this list, Content-Type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes `headers`
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_FAILED, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Only the page the engine has committed in the web view may speak for it: not a frame of
// another origin, and not a page that is being navigated away from while the view already names
// the next address.
bool from_committed_page(const InvokeRequest& request, WebKitWebView* webview) {
  return speaks_for_committed_page(origin_of(request.origin_url),
                                   page_record(webview).committed_origin);
}

// Callers without the key, or frames that are not the page, learn nothing: the request fails
// the way a request to an unreachable place does. It is finished at once rather than left
// pending, so the engine lets go of it and its body.
void refuse(WebKitURISchemeRequest* request) {
  fail(request, "Load failed");
}

// The window showing `webview`.
std::optional<std::string> window_of(BridgeHost& app, WebKitWebView* webview) {
  for (const auto& label : app.window_labels()) {
    if (app.webview_of(label) == webview) return label;
  }
  return std::nullopt;
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<BridgeHost*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri) {
    fail(request, "Could not get uri.");
    return;
  }
  WebKitWebView* webview = webkit_uri_scheme_request_get_web_view(request);
  const auto window = window_of(app, webview);

  SchemeRequest raw;
  raw.url = uri;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  raw.method = method ? method : "GET";
  raw.headers = read_headers(webkit_uri_scheme_request_get_http_headers(request));
  raw.has_webview = window.has_value();

  auto route = route_ipc_request(raw);
  if (const auto* failure = std::get_if<SchemeFailure>(&route)) {
    log_refused_call("malformed bridge request failed");
    fail(request, failure->message);
    return;
  }
  if (const auto* response = std::get_if<SchemeResponse>(&route)) {
    if (response->status != 200) log_refused_call("malformed bridge request answered");
    finish(request, *response);
    return;
  }
  // Key and caller first: a body is read only for a caller that may call at all.
  auto& headers_checked = std::get<InvokeRequest>(route);
  if (!holds_invoke_key(app, headers_checked.invoke_key)) {
    refuse(request);
    return;
  }
  if (!from_committed_page(headers_checked, webview)) {
    log_refused_call("bridge request from outside the top-level page ignored");
    refuse(request);
    return;
  }
  // The engine hands over a reference to the body stream with every request.
  const auto body =
      GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  const auto body_bytes = read_body(body.get(), kMaxRequestBytes + 1);
  if (!body_bytes) {
    fail(request, "Could not read the request body.");
    return;
  }
  const std::size_t body_size = body_bytes->size();
  auto complete = with_body(std::move(headers_checked), *body_bytes);
  if (const auto* response = std::get_if<SchemeResponse>(&complete)) {
    log_refused_call("malformed bridge request answered");
    finish(request, *response);
    return;
  }

  auto taken = CallBudget::take(page_record(webview).scheme_calls, body_size);
  if (!taken.ticket) {
    finish(request, custom_protocol_response(InvokeResponse::error_text(taken.refusal)));
    return;
  }
  auto held = std::make_shared<MainThreadRef>(RequestPtr::add_ref(request));
  // The ticket goes back once the answer is handed to the engine, or with the responder when the
  // call is never answered.
  Responder responder([held, ticket = std::move(taken.ticket)](InvokeResponse invoke) {
    // Commands answer from any thread; the engine is only touched from the main one. An answer
    // given on the main thread goes out at once rather than a loop iteration later.
    auto& dispatcher = Dispatcher::main();
    if (dispatcher.on_main_thread()) {
      finish(held->get(), custom_protocol_response(invoke));
      return;
    }
    dispatcher.post([held, ticket, response = custom_protocol_response(invoke)] {
      finish(held->get(), response);
    });
  });
  const std::string label = *window;
  dispatch_invoke(app, std::get<InvokeRequest>(std::move(complete)), label, label,
                  std::move(responder));
}

void on_shell_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<const BridgeHost*>(data);
  const std::string allowed_origin =
      app.config().start_url ? origin_of(*app.config().start_url) : "shell://localhost";
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish(request, shell_scheme_response(path ? path : "", allowed_origin));
}

void register_scheme(BridgeHost& app, WebKitWebContext* context, const char* scheme,
                     WebKitURISchemeRequestCallback handler) {
  const std::string key = std::string("bc-scheme-") + scheme;
  if (g_object_get_data(G_OBJECT(context), key.c_str())) return;
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme);
  webkit_web_context_register_uri_scheme(context, scheme, handler, &app, nullptr);
  g_object_set_data(G_OBJECT(context), key.c_str(), GINT_TO_POINTER(1));
}

}  // namespace

void register_uri_schemes(BridgeHost& app, WebKitWebContext* context) {
  register_scheme(app, context, "ipc", on_ipc_request);
  register_scheme(app, context, "shell", on_shell_request);
}

}  // namespace bc

#include "webview/bridge/uri_schemes.hpp"

#include <memory>
#include <string>

#include "bridge/admission.hpp"
#include "bridge/body_stream.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/page_headers.hpp"
#include "config/config_record.hpp"
#include "core/dispatcher.hpp"
#include "core/gobject_ptr.hpp"
#include "url/origin.hpp"
#include "webview/app_context.hpp"
#include "webview/bridge/bridge_views.hpp"
#include "webview/bridge/page_record.hpp"
#include "webview/engine_refs.hpp"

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
    // The task holds a bare pointer so that a task the dispatcher drops leaks one reference
    // rather than touching the engine off its thread.
    WebKitURISchemeRequest* request = request_.release();
    Dispatcher::main().run_here_or_post([request] { (void)RequestPtr::adopt(request); });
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
  const auto bytes = RefPtr<GBytes>::adopt(g_bytes_new(response.body.data(), response.body.size()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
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

// Hands the admitted call to dispatch; its answer is finished on the main thread.
void run(AppContext& app, WebKitURISchemeRequest* request, Admit admitted,
         const std::string& label) {
  auto held = std::make_shared<MainThreadRef>(RequestPtr::add_ref(request));
  // The ticket goes back once the answer is handed to the engine, or with the responder when the
  // call is never answered.
  Responder responder([held, ticket = std::move(admitted.ticket)](InvokeResponse invoke) {
    Dispatcher::main().run_here_or_post(
        [held, ticket, response = custom_protocol_response(invoke)] {
          finish(held->get(), response);
        });
  });
  dispatch_invoke(app, std::move(admitted.request), label, label, std::move(responder));
}

// Delivers what the admission decided.
struct Deliver {
  AppContext& app;
  WebKitURISchemeRequest* request;
  const std::string& label;

  // Callers without the key, or frames that are not the page, learn nothing: the request fails
  // the way a request to an unreachable place does. It is finished at once rather than left
  // pending, so the engine lets go of it and its body.
  void operator()(const Refuse&) const { fail(request, "Load failed"); }
  void operator()(const Reject& rejection) const { finish(request, scheme_rejection(rejection)); }
  void operator()(const Answer& answer) const { finish(request, answer.response); }
  void operator()(const Fail& failure) const { fail(request, failure.text); }
  void operator()(Admit& admitted) const { run(app, request, std::move(admitted), label); }
};

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri) {
    fail(request, "Could not get uri.");
    return;
  }
  WebKitWebView* webview = webkit_uri_scheme_request_get_web_view(request);
  const auto window = window_showing(app, webview);
  const PageRecord& record = page_record(webview);

  SchemeRequest raw;
  raw.url = uri;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  raw.method = method ? method : "GET";
  raw.headers = read_headers(webkit_uri_scheme_request_get_http_headers(request));
  raw.has_webview = window.has_value();
  const std::string label = window.value_or("");

  const BodyReader read = [request](std::size_t at_most) {
    // The engine hands over a reference to the body stream with every request.
    const auto body =
        GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    return read_body(body.get(), at_most);
  };
  auto decision =
      admit_scheme_request(gate_for(app, record, label, record.scheme_calls), raw, read);
  std::visit(Deliver{app, request, label}, decision);
}

void on_shell_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<const AppContext*>(data);
  const std::string allowed_origin =
      app.config().start_url ? origin_of(*app.config().start_url) : "shell://localhost";
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish(request, shell_scheme_response(path ? path : "", allowed_origin));
}

void register_scheme(AppContext& app, WebKitWebContext* context, const char* scheme,
                     WebKitURISchemeRequestCallback handler) {
  const std::string key = std::string("bc-scheme-") + scheme;
  if (g_object_get_data(G_OBJECT(context), key.c_str())) return;
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme);
  webkit_web_context_register_uri_scheme(context, scheme, handler, &app, nullptr);
  g_object_set_data(G_OBJECT(context), key.c_str(), GINT_TO_POINTER(1));
}

}  // namespace

void register_uri_schemes(AppContext& app, WebKitWebContext* context) {
  register_scheme(app, context, "ipc", on_ipc_request);
  register_scheme(app, context, "shell", on_shell_request);
}

}  // namespace bc

// The engine's own floor: what a window with one web view costs with nothing of ours on top.
//   bench_floor page URL          a GTK window, one web view, a persistent data directory
//   bench_floor bridge URL        the same, plus a bare `ipc` scheme handler and a bare script
//                                 message handler, so the page can time raw round trips
//   bench_floor world URL         the same scheme handler, reached through an isolated script
//                                 world of the floor's own, plus a script-message handler with
//                                 reply registered in that world only
//   bench_floor session-bus       initialises GTK, makes one session-bus call and exits
// The bridge handlers do the least a working bridge must: the scheme answers 200 with JSON null
// and the CORS headers a page on another origin needs; the message handler reads the callback id
// and answers by evaluating a callback in the page. In `world` mode the page cannot reach either
// handler itself: it hands each call to the world by a DOM event and gets the answer back by
// another, the least a design that keeps an invoke key out of page code can do. The world's
// `relay` only adds the key to the page's call and fetches it; its `world` calls go to the
// handler that only that world sees, whose reply is the answer.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr char kNull[] = "null";

void add_cors(SoupMessageHeaders* headers) {
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  // A request body is read and dropped, as any handler must take it in.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char chunk[1024];
    while (g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr) > 0) {
    }
    g_object_unref(body);
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(kNull, sizeof kNull - 1, nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(sizeof kNull - 1));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  add_cors(headers);
  soup_message_headers_append(headers, "Shell-Response", "ok");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  char* text = jsc_value_to_string(value);
  const auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("callback")) return;
  const std::string script =
      "window.__floorReply(" + std::to_string(message["callback"].get<std::uint32_t>()) + ", null)";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

WebKitWebContext* make_context() {
  const std::string directory = std::string(g_get_user_data_dir()) + "/bench-floor";
  g_mkdir_with_parents(directory.c_str(), 0700);
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-cache-directory", directory.c_str(),
                   "base-data-directory", directory.c_str(), nullptr));
  const std::string cookies = directory + "/cookies";
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);
  return context;
}

constexpr char kWorld[] = "bench-floor";

// The world's half of `world` mode. A request event's detail is the JSON array
// [kind, id, command, callback id, error id] and, after a newline, the call's body; the reply
// event's detail is "<id> ok <answer text>" or "<id> error <message>".
constexpr char kWorldScript[] = R"js((() => {
  const KEY = 'floor-key';
  const reply = (id, text) => document.dispatchEvent(
      new CustomEvent('__floor_reply__', {detail: `${id} ${text}`}));
  const relay = (id, command, callback, error, body) => fetch(
      'ipc://localhost/' + encodeURIComponent(command), {
        method: 'POST',
        body,
        headers: [['Content-Type', 'application/json'], ['Shell-Callback', String(callback)],
                  ['Shell-Error', String(error)], ['Shell-Invoke-Key', KEY]],
      }).then((response) => response.text());
  const handler = window.webkit.messageHandlers.ipc;
  const send = (id, command, callback, error, body) => handler.postMessage(JSON.stringify(
      {cmd: command, callback, error, payload: JSON.parse(body), options: {}}));
  document.addEventListener('__floor_request__', (event) => {
    const detail = String(event.detail);
    const newline = detail.indexOf('\n');
    const [kind, id, command, callback, error] = JSON.parse(detail.slice(0, newline));
    const call = kind === 'relay' ? relay : send;
    call(id, command, callback, error, detail.slice(newline + 1))
        .then((text) => reply(id, `ok ${text}`), (failure) => reply(id, `error ${failure}`));
  });
})();)js";

gboolean on_world_message(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  const auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("callback")) {
    webkit_script_message_reply_return_error_message(reply, "no callback");
    return TRUE;
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kNull);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

enum class Mode { page, bridge, world };

int run_page(const char* url, Mode mode) {
  WebKitWebContext* context = make_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (mode != Mode::page) {
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "ipc");
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, nullptr, nullptr);
  }
  if (mode == Mode::bridge) {
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
  }
  if (mode == Mode::world) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", kWorld);
    g_signal_connect(content, "script-message-with-reply-received::ipc",
                     G_CALLBACK(on_world_message), nullptr);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  if (mode == Mode::bridge) {
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_script_message), view);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  g_object_unref(context);
  return 0;
}

int run_session_bus_call() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "session bus: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.DBus"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "session bus call: %s\n", error->message);
    g_error_free(error);
    g_object_unref(bus);
    return 1;
  }
  g_variant_unref(reply);
  g_object_unref(bus);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("cannot initialise GTK\n", stderr);
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "page") == 0) return run_page(argv[2], Mode::page);
  if (argc == 3 && std::strcmp(argv[1], "bridge") == 0) return run_page(argv[2], Mode::bridge);
  if (argc == 3 && std::strcmp(argv[1], "world") == 0) return run_page(argv[2], Mode::world);
  if (argc == 2 && std::strcmp(argv[1], "session-bus") == 0) return run_session_bus_call();
  std::fputs("usage: bench_floor page URL | bridge URL | world URL | session-bus\n", stderr);
  return 2;
}

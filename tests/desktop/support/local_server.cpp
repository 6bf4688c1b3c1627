#include "local_server.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bc::test {

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  std::optional<std::string> value;
  for (const auto& [field, field_value] : headers) {
    if (g_ascii_strcasecmp(field.c_str(), name.c_str()) != 0) continue;
    value = value ? *value + ", " + field_value : field_value;
  }
  return value;
}

namespace detail {

struct ServerState {
  mutable std::mutex mutex;
  std::map<std::string, Handler> routes;
  std::vector<RecordedRequest> requests;
  std::atomic<std::size_t> connections = 0;
  std::atomic<std::size_t> failed_handshakes = 0;

  // Accepts the connections itself and hands them to the server, so every one is counted, even
  // one whose TLS handshake fails before any request.
  SoupServer* server = nullptr;
  GSocketService* service = nullptr;
  GTlsCertificate* certificate = nullptr;

  // The server thread iterates its context until it is told to stop.
  GMainContext* context = nullptr;
  std::atomic<bool> stopping = false;
  std::thread thread;
};

}  // namespace detail

namespace {

RecordedRequest record(SoupServerMessage* message, const char* path) {
  RecordedRequest request;
  request.method = soup_server_message_get_method(message);
  request.path = path;
  if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
    request.query = query;
  }
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      [](const char* name, const char* value, gpointer data) {
        static_cast<HeaderList*>(data)->emplace_back(name, value);
      },
      &request.headers);
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message));
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
  request.body.assign(bytes ? bytes : "", size);
  g_bytes_unref(body);
  return request;
}

void respond(SoupServerMessage* message, const Response& response) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_server_message_set_status(message, response.status, nullptr);
  soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                   response.body.data(), response.body.size());
}

void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  auto* state = static_cast<detail::ServerState*>(data);
  RecordedRequest request = record(message, path);
  Handler handler;
  {
    std::lock_guard lock(state->mutex);
    state->requests.push_back(request);
    if (auto found = state->routes.find(request.path); found != state->routes.end()) {
      handler = found->second;
    }
  }
  respond(message,
          handler ? handler(request) : Response{404, "text/plain; charset=utf-8", {}, "not found"});
}

void hand_over(detail::ServerState* state, GIOStream* stream, GSocketConnection* connection) {
  GSocket* socket = g_socket_connection_get_socket(connection);
  GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
  GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
  soup_server_accept_iostream(state->server, stream, local, remote, nullptr);
  if (local) g_object_unref(local);
  if (remote) g_object_unref(remote);
}

struct Handshake {
  detail::ServerState* state;
  GSocketConnection* connection;
};

void on_handshake(GObject* source, GAsyncResult* result, gpointer data) {
  auto* handshake = static_cast<Handshake*>(data);
  if (g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, nullptr)) {
    hand_over(handshake->state, G_IO_STREAM(source), handshake->connection);
  } else {
    ++handshake->state->failed_handshakes;
  }
  g_object_unref(handshake->connection);
  g_object_unref(source);
  delete handshake;
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* state = static_cast<detail::ServerState*>(data);
  ++state->connections;
  if (!state->certificate) {
    hand_over(state, G_IO_STREAM(connection), connection);
    return TRUE;
  }
  GIOStream* tls =
      g_tls_server_connection_new(G_IO_STREAM(connection), state->certificate, nullptr);
  if (!tls) return TRUE;
  auto* handshake = new Handshake{state, G_SOCKET_CONNECTION(g_object_ref(connection))};
  g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, nullptr, on_handshake,
                                   handshake);
  return TRUE;
}

// Builds the server and starts listening; runs on the server thread, whose default context the
// listening socket then belongs to. Gives the bound port.
unsigned start_listening(const LocalServer::Options& options, detail::ServerState* state) {
  if (!options.tls_certificate_file.empty()) {
    GError* error = nullptr;
    state->certificate = g_tls_certificate_new_from_files(options.tls_certificate_file.c_str(),
                                                          options.tls_key_file.c_str(), &error);
    if (!state->certificate) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot load the TLS certificate: " + message);
    }
  }
  state->server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  soup_server_add_handler(state->server, nullptr, serve, state, nullptr);

  state->service = g_socket_service_new();
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, options.port);
  g_object_unref(loopback);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  const gboolean listening = g_socket_listener_add_address(
      G_SOCKET_LISTENER(state->service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
      nullptr, &bound, &error);
  g_object_unref(address);
  if (!listening) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                             message);
  }
  const unsigned port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(state->service, "incoming", G_CALLBACK(on_incoming), state);
  g_socket_service_start(state->service);
  return port;
}

void stop_listening(detail::ServerState* state) {
  if (state->service) {
    g_socket_service_stop(state->service);
    g_socket_listener_close(G_SOCKET_LISTENER(state->service));
    g_object_unref(state->service);
  }
  if (state->server) {
    soup_server_disconnect(state->server);
    g_object_unref(state->server);
  }
  if (state->certificate) g_object_unref(state->certificate);
}

}  // namespace

LocalServer::LocalServer() : LocalServer(Options{}) {}

LocalServer::LocalServer(Options options)
    : state_(std::make_unique<detail::ServerState>()), tls_(!options.tls_certificate_file.empty()) {
  state_->context = g_main_context_new();
  std::promise<unsigned> bound;
  auto started = bound.get_future();
  detail::ServerState* state = state_.get();
  state_->thread = std::thread([state, options, bound = std::move(bound)]() mutable {
    g_main_context_push_thread_default(state->context);
    bool listening = false;
    try {
      const unsigned port = start_listening(options, state);
      listening = true;
      bound.set_value(port);
    } catch (...) {
      bound.set_exception(std::current_exception());
    }
    while (listening && !state->stopping) g_main_context_iteration(state->context, TRUE);
    stop_listening(state);
    g_main_context_pop_thread_default(state->context);
  });
  try {
    port_ = started.get();
  } catch (...) {
    state_->thread.join();
    g_main_context_unref(state_->context);
    throw;
  }
}

LocalServer::~LocalServer() {
  state_->stopping = true;
  g_main_context_wakeup(state_->context);
  state_->thread.join();
  g_main_context_unref(state_->context);
}

void LocalServer::route(const std::string& path, Response response) {
  route(path, [response = std::move(response)](const RecordedRequest&) { return response; });
}

void LocalServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[path] = std::move(handler);
}

std::string LocalServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string LocalServer::url(const std::string& path_and_query) const {
  return origin() + path_and_query;
}

std::vector<RecordedRequest> LocalServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<RecordedRequest> LocalServer::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> matching;
  for (auto& request : requests()) {
    if (request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

std::size_t LocalServer::connections() const {
  return state_->connections;
}

std::size_t LocalServer::failed_handshakes() const {
  return state_->failed_handshakes;
}

void LocalServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

}  // namespace bc::test

// An HTTP(S) server on 127.0.0.1 for desktop tests. It serves on a thread of its own with its own
// main context, so it answers whether or not the test is running the GTK loop, and it records
// every request it sees.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bc::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;   // decoded path, without the query
  std::string query;  // raw query text without "?", empty when there is none
  HeaderList headers;
  std::string body;

  // The header's value (names compare without case); several fields of one name are joined
  // with ", ". nullopt when absent.
  std::optional<std::string> header(const std::string& name) const;
};

struct Response {
  unsigned status = 200;
  std::string content_type = "text/html; charset=utf-8";
  HeaderList headers;  // sent in addition to Content-Type
  std::string body;
};

using Handler = std::function<Response(const RecordedRequest&)>;

namespace detail {
struct ServerState;
}

class LocalServer {
 public:
  struct Options {
    // 0: an ephemeral port.
    unsigned port = 0;
    // Both set: serve HTTPS with this PEM certificate (chain) and key.
    std::string tls_certificate_file;
    std::string tls_key_file;
  };

  // Starts listening before it returns; throws std::runtime_error when it cannot.
  LocalServer();
  explicit LocalServer(Options options);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Routes by exact path; a path without a route gets 404. Any thread.
  void route(const std::string& path, Response response);
  void route(const std::string& path, Handler handler);

  unsigned port() const { return port_; }
  // "http://127.0.0.1:PORT" (https for a TLS server).
  std::string origin() const;
  // origin() + path_and_query, which starts with "/".
  std::string url(const std::string& path_and_query) const;

  // Every request so far, in arrival order. Any thread.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  void clear_requests();
  // Connections accepted so far, whether or not a request came over them. Any thread.
  std::size_t connections() const;
  // TLS handshakes that failed so far (say, the client did not trust the certificate): attempts
  // that ended before any request. Any thread.
  std::size_t failed_handshakes() const;

 private:
  std::unique_ptr<detail::ServerState> state_;
  unsigned port_ = 0;
  bool tls_ = false;
};

}  // namespace bc::test

#include "offline_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace bc::test {
namespace {

class RefusingProxy {
 public:
  RefusingProxy() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("the offline proxy cannot listen");
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~RefusingProxy() {
    // Wakes the blocked accept, which then fails and ends the thread.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  RefusingProxy(const RefusingProxy&) = delete;
  RefusingProxy& operator=(const RefusingProxy&) = delete;

  const std::string& url() const { return url_; }
  std::vector<std::string> refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }

 private:
  void serve() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // The request line is all that is kept; the rest of the head is not waited for.
      std::string head;
      char buffer[1024];
      while (head.find("\r\n") == std::string::npos && head.size() < 8192) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      {
        std::lock_guard lock(mutex_);
        refused_.push_back(head.substr(0, head.find("\r\n")));
      }
      static constexpr char kRefusal[] =
          "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      send(client, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
      close(client);
    }
  }

  int listener_ = -1;
  std::string url_;
  mutable std::mutex mutex_;
  std::vector<std::string> refused_;
  std::thread thread_;
};

RefusingProxy& proxy() {
  static RefusingProxy instance;
  return instance;
}

}  // namespace

std::map<std::string, std::string> offline_env() {
  const std::string& url = proxy().url();
  // An empty value removes the variable from the launched program's environment.
  return {{"http_proxy", url},  {"https_proxy", url}, {"HTTP_PROXY", url},
          {"HTTPS_PROXY", url}, {"no_proxy", ""},     {"NO_PROXY", ""}};
}

std::vector<std::string> refused_requests() {
  return proxy().refused();
}

}  // namespace bc::test

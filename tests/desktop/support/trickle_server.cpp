/*
 * Answers HTTP requests with slow downloads from a loopback socket, on a port the system picks.
 * One thread accepts connections and starts a sender thread for each. A sender reads up to the
 * blank line that ends the request's headers, answers with headers of its own and then sends the
 * body chunk by chunk, pausing after each. The destructor raises stopping_ to end these loops and
 * joins the acceptor before the senders.
 */
#include "trickle_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace bc::test {

TrickleServer::TrickleServer(TrickleOptions options) : options_(std::move(options)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("trickle server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      senders_.emplace_back([this, client] { serve(client); });
    }
  });
}

TrickleServer::~TrickleServer() {
  stopping_ = true;
  // On Linux this wakes the blocked accept4() with an error, so the acceptor returns. Once it is
  // joined, senders_ no longer grows while the loop below goes through it.
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  acceptor_.join();
  std::lock_guard lock(mutex_);
  for (auto& sender : senders_) sender.join();
}

std::string TrickleServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TrickleServer::serve(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = read(client, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1": the name is the path's last part.
  const auto start = request.find(' ');
  const auto end = request.find(' ', start + 1);
  const std::string path =
      start == std::string::npos ? "/" : request.substr(start + 1, end - start - 1);
  const std::string name = path.substr(path.rfind('/') + 1);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + options_.content_type +
                     "\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n";
  if (options_.length) head += "Content-Length: " + std::to_string(*options_.length) + "\r\n";
  head += "Connection: close\r\n\r\n";
  ++answered_;
  ++sending_;
  bool open = write(client, head.data(), head.size()) == static_cast<ssize_t>(head.size());
  const std::string chunk(options_.chunk, 'x');
  // The cut wins over the announced length: with length 40000, cut_after 20000 and chunks of
  // 16384, the sends are 16384 and 3616 bytes, and the close leaves the client short. With neither
  // set, the body runs until the client goes or the server stops.
  const auto last = options_.cut_after ? options_.cut_after : options_.length;
  std::size_t sent = 0;
  while (open && !stopping_ && (!last || sent < *last)) {
    const std::size_t size = last ? std::min(chunk.size(), *last - sent) : chunk.size();
    open = send(client, chunk.data(), size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    sent += size;
    std::this_thread::sleep_for(options_.pause);
  }
  --sending_;
  close(client);
}

}  // namespace bc::test

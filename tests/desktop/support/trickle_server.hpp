// A plain HTTP server on 127.0.0.1 that answers every request with a file sent slowly: a chunk
// at a time with a pause between, for as long as the test wants (or without end), so that a
// download is seen while it runs. Each connection is served on a thread of its own.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bc::test {

struct TrickleOptions {
  std::string content_type = "application/octet-stream";
  // The announced length; none: no Content-Length, and the body never ends.
  std::optional<std::size_t> length;
  std::size_t chunk = 16 * 1024;
  std::chrono::milliseconds pause{20};
  // Closes the connection once this much of the body is sent, as a transfer cut short.
  std::optional<std::size_t> cut_after;
};

class TrickleServer {
 public:
  // Starts listening before it returns; throws std::runtime_error when it cannot. Every answer
  // is an attachment named after the last part of the requested path.
  explicit TrickleServer(TrickleOptions options);
  ~TrickleServer();
  TrickleServer(const TrickleServer&) = delete;
  TrickleServer& operator=(const TrickleServer&) = delete;

  std::string url(const std::string& path) const;
  // Requests answered so far, and how many of them are still being sent. Any thread.
  std::size_t answered() const { return answered_; }
  std::size_t sending() const { return sending_; }

 private:
  void serve(int client);

  TrickleOptions options_;
  int listener_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::size_t> answered_ = 0;
  std::atomic<std::size_t> sending_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> senders_;
};

}  // namespace bc::test

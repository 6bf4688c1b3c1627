#include "url/origin.hpp"

#include <array>

#include "url/web_url.hpp"

namespace bc {
namespace {

std::string parse_origin(std::string_view url) {
  const auto parsed = weburl::parse(url);
  if (!parsed || !parsed->host) return {};
  std::string origin = parsed->scheme + "://" + *parsed->host;
  // The parser has already dropped a default port.
  if (parsed->port) origin += ':' + std::to_string(*parsed->port);
  return origin;
}

}  // namespace

std::string origin_of(std::string_view url) {
  // Each call asks for the same few URLs (the caller's Origin, the page's address, the start
  // page), call after call: the last few answers are kept, per thread. An empty slot holds ""
  // for "", which is what parsing "" gives.
  struct Answer {
    std::string url;
    std::string origin;
  };
  thread_local std::array<Answer, 4> recent;
  thread_local std::size_t next = 0;
  for (const Answer& answer : recent) {
    if (answer.url == url) return answer.origin;
  }
  Answer& slot = recent[next];
  next = (next + 1) % recent.size();
  slot = Answer{std::string(url), parse_origin(url)};
  return slot.origin;
}

}  // namespace bc

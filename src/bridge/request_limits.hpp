// How much a page can make the shell hold. The service's calls carry a few hundred bytes and it
// has at most a handful in flight; the limits leave room for any payload a page could sensibly
// hand a command while keeping what a hostile page can make the shell copy, parse and keep
// small. The bridge's own script world enforces the same numbers before it sends, so a page
// that keeps within them never sees the shell refuse.
#pragma once
#include <cstddef>
#include <string>

namespace bc {

// Longest payload of one call, in bytes: the request body on the `ipc` scheme, the payload text
// of a script message.
inline constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

// The page's own headers of one call, names and values together: on the scheme every header but
// those the engine and the bridge write for every call (bridge/page_headers.hpp), in a script
// message the headers of its options.
inline constexpr std::size_t kMaxHeaderBytes = 128 * 1024;

// Longest script-message text a page posts by hand (ipc.postMessage): a whole call, its payload
// inline.
inline constexpr std::size_t kMaxMessageBytes = kMaxRequestBytes + 64 * 1024;

// Longest head of a call the bridge's world sends as a script message, read before anything in
// it is trusted. Headers within kMaxHeaderBytes, however they are escaped, always fit.
inline constexpr std::size_t kMaxMessageHeadBytes = 2 * 1024 * 1024;

// Calls one web view may have unanswered on each path, and the payload and header bytes they may
// hold.
inline constexpr std::size_t kMaxCallsInFlight = 2048;
inline constexpr std::size_t kMaxBytesInFlight = 16 * 1024 * 1024;

// Replies of one web view waiting in the channel data store for the page to fetch them.
inline constexpr std::size_t kMaxWaitingReplies = 256;

// The texts a call past one of these bounds is rejected with; the bridge's world words them
// the same way.
std::string payload_too_large_text();
std::string headers_too_large_text();
std::string message_too_long_text();
std::string head_too_long_text();
std::string too_many_calls_text();
std::string too_many_bytes_text();
std::string too_many_waiting_replies_text();

}  // namespace bc

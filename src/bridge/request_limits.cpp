/*
 * Words the refusals from the limit constants, so a changed limit shows up in its text by itself.
 * Numbers are written out in full, as in "payload larger than 1048576 bytes".
 */
#include "bridge/request_limits.hpp"

namespace bc {

std::string payload_too_large_text() {
  return "payload larger than " + std::to_string(kMaxRequestBytes) + " bytes";
}

std::string headers_too_large_text() {
  return "headers larger than " + std::to_string(kMaxHeaderBytes) + " bytes";
}

// The limit is a sum, 1048576 + 65536, so the text names 1114112 bytes.
std::string message_too_long_text() {
  return "message longer than " + std::to_string(kMaxMessageBytes) + " bytes";
}

std::string head_too_long_text() {
  return "message head longer than " + std::to_string(kMaxMessageHeadBytes) + " bytes";
}

std::string too_many_calls_text() {
  return "more than " + std::to_string(kMaxCallsInFlight) + " calls in flight";
}

std::string too_many_bytes_text() {
  return "more than " + std::to_string(kMaxBytesInFlight) + " bytes of calls in flight";
}

std::string too_many_waiting_replies_text() {
  return "more than " + std::to_string(kMaxWaitingReplies) + " replies waiting to be fetched";
}

}  // namespace bc

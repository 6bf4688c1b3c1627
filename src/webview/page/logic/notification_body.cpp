/*
 * Copies a notification's text, escaping it byte by byte for a service that reads markup.
 * Multibyte UTF-8 passes unchanged, since its bytes never equal these ASCII characters.
 */
#include "webview/page/logic/notification_body.hpp"

namespace bc {

std::string notification_body(std::string_view text, bool service_reads_markup) {
  if (!service_reads_markup) return std::string(text);
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        // Only source characters are examined, so the "&" added here is not escaped again.
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace bc

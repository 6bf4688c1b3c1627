/*
 * Picks a window's address: an absolute URL as is, the base for "index.html", otherwise the
 * resolved path or the resolver's error.
 */
#include "webview/page/logic/page_url.hpp"

#include <glib.h>

#include "core/gobject_ptr.hpp"

namespace bc {

Result<std::string> window_page_url(const std::string& url,
                                    const std::optional<std::string>& start_url) {
  if (g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return url;
  const std::string base = start_url.value_or("shell://localhost");
  if (url == "index.html") return base;
  GError* raw_error = nullptr;
  GCharPtr resolved(
      g_uri_resolve_relative(base.c_str(), url.c_str(), G_URI_FLAGS_NONE, &raw_error));
  if (!resolved) {
    GErrorPtr error(raw_error);
    return Error{error->message};
  }
  return std::string(resolved.get());
}

}  // namespace bc

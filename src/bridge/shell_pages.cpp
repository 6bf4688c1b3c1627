#include "bridge/shell_pages.hpp"

#include "bc/shell_pages.hpp"

namespace bc {

std::optional<ShellAsset> shell_asset(std::string_view path) {
  if (path == "/offline_style.css")
    return ShellAsset{"text/css; charset=utf-8", pages::kOfflineStyle};
  if (path == "/offline_script.js") {
    return ShellAsset{"text/javascript; charset=utf-8", pages::kOfflineScript};
  }
  return std::nullopt;
}

std::string_view offline_page_document() {
  return pages::kOfflinePage;
}

}  // namespace bc

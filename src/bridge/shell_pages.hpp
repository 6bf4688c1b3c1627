// The shell's own pages, compiled in and served on its `shell` scheme (origin
// "shell://localhost"): today the page shown in place of the service's page when that page is
// not there.
#pragma once
#include <optional>
#include <string_view>

namespace bc {

struct ShellAsset {
  std::string_view content_type;
  std::string_view body;
};

// The file served at `path` ("/offline_style.css"); nullopt for any other path.
std::optional<ShellAsset> shell_asset(std::string_view path);

// The document of the page shown when the service's page is not there. It is loaded at
// "shell://localhost/offline", with the cause and the address that failed in its query.
std::string_view offline_page_document();

}  // namespace bc

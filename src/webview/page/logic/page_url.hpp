// Which URL a window's page loads.
#pragma once
#include <optional>
#include <string>

#include "core/result.hpp"

namespace bc {

// An absolute `url` is used unchanged. An app-relative path is taken against the start URL (or
// shell://localhost when there is none): "index.html" gives the base itself, anything else is
// resolved by the URL standard's relative resolution.
Result<std::string> window_page_url(const std::string& url,
                                    const std::optional<std::string>& start_url);

}  // namespace bc

// Canonical forms of single URL components, as the URL parser would produce them. Used for
// the fixed text of patterns and for dictionary inputs. Each throws PatternError when the
// text cannot be that component.
#pragma once
#include <optional>
#include <string>

namespace bc::urlpattern {

std::string canonicalize_protocol(const std::string& value);
std::string canonicalize_username(const std::string& value);
std::string canonicalize_password(const std::string& value);
std::string canonicalize_hostname(const std::string& value);
std::string canonicalize_ipv6_hostname(const std::string& value);
// The scheme's default port canonicalises to the empty text.
std::string canonicalize_port(const std::string& value,
                              const std::optional<std::string>& protocol = std::nullopt);
std::string canonicalize_pathname(const std::string& value);
std::string canonicalize_opaque_pathname(const std::string& value);
std::string canonicalize_search(const std::string& value);
std::string canonicalize_hash(const std::string& value);

}  // namespace bc::urlpattern

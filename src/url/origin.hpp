// The origin of a URL, written the way the web engine writes the origins it hands us (a
// request's Origin header, a committed page's address): both ends of every comparison come
// from here, so the same page always compares equal to itself.
// Pure logic: no GTK.
#pragma once
#include <string>
#include <string_view>

namespace bc {

// "scheme://host[:port]": the host lower-cased, international names in their ASCII form, IP
// addresses in their canonical form (IPv6 in brackets), and the port left out when it is the
// scheme's default. Empty when the text is not an absolute URL or the URL has no host
// (about:blank, data:, mailto:).
std::string origin_of(std::string_view url);

}  // namespace bc

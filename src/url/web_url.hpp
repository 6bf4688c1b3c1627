// A URL parser that follows the browser's rules (special schemes, host canonicalisation, dot
// segments, percent-encode sets), because URL patterns must see URLs exactly as a page does.
// GUri parses by RFC 3986 and differs on exactly those points. Pure logic: no GTK.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bc::weburl {

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised
  std::optional<int> port;          // nullopt also for the scheme's default port
  bool opaque_path = false;
  std::vector<std::string> path;  // one entry holding the whole path when opaque
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  // The path as one text: "/a/b", or the opaque path as it stands.
  std::string path_text() const;
  std::string port_text() const { return port ? std::to_string(*port) : std::string(); }
};

bool is_special_scheme(std::string_view scheme);
// 80 for http, 443 for https and so on; nullopt for schemes without one.
std::optional<int> default_port(std::string_view scheme);

// Parses an absolute URL, or a relative one against base. nullopt: not a URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// Single steps of the parser, for canonicalising the parts of a URL on their own.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };
void percent_encode_append(std::string& out, unsigned char byte, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);
// The host parser: a domain (IDNA, IPv4), "[IPv6]", or for non-special schemes an opaque host.
std::optional<std::string> parse_host(std::string_view input, bool special);

// The characters a host may never contain (U+0000, tab, line breaks, space and # / : < > ? @
// [ \ ] ^ |).
bool forbidden_host_code_point(unsigned char c);
// Runs the path state over text, appending segments to path (dot segments resolved).
void parse_path_into(std::string_view text, bool special, std::vector<std::string>& path);
std::string serialize_path(const std::vector<std::string>& path);

}  // namespace bc::weburl

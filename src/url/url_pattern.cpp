/*
 * Turns pattern text or a dictionary into eight compiled components and matches URLs against them
 * one by one. Every compile path ends in compile_processed: a constructor string is first split
 * into a UrlPatternInit, process_init fills that from the base URL, and components still unset
 * become "*". Both exec overloads reduce their input to eight strings in component order and pass
 * them to match. PatternError thrown by the helpers is caught here, becoming an Error while
 * compiling and a plain non-match while executing.
 */
#include "url/url_pattern.hpp"

#include "url/url_pattern_canon.hpp"
#include "url/url_pattern_component.hpp"
#include "url/url_pattern_constructor.hpp"
#include "url/url_pattern_detail.hpp"
#include "url/web_url.hpp"

namespace bc {
namespace {

using namespace urlpattern;
using C = UrlComponent;

constexpr std::array<C, kUrlComponentCount> kAll = {C::kProtocol, C::kUsername, C::kPassword,
                                                    C::kHostname, C::kPort,     C::kPathname,
                                                    C::kSearch,   C::kHash};

// Dictionaries are read either as patterns (values stay pattern text) or as URLs to match
// (values are canonicalised as the URL parser would).
enum class InitKind { kPattern, kUrl };

// Text taken from a base URL is literal, so in a pattern it must be escaped: a "*" or ":" in the
// base's path has to stand for itself, not act as a wildcard or a group name.
std::string from_base(const std::string& value, InitKind kind) {
  return kind == InitKind::kPattern ? escape_pattern_string(value) : value;
}

// Pattern text may hide its leading slash behind an escape or a group: "\/a" and "{/a}" count as
// absolute for a pattern, but as relative for a URL input.
bool is_absolute_pathname(std::string_view path, InitKind kind) {
  if (path.empty()) return false;
  if (path[0] == '/') return true;
  if (kind == InitKind::kUrl || path.size() < 2) return false;
  return (path[0] == '\\' || path[0] == '{') && path[1] == '/';
}

bool any_of(const UrlPatternInit& init, std::initializer_list<C> components) {
  for (C c : components) {
    if (init[c]) return true;
  }
  return false;
}

UrlPatternInit process_init(const UrlPatternInit& init, InitKind kind) {
  UrlPatternInit result;
  if (kind == InitKind::kUrl) {
    // A URL input has no wildcards, so a component nobody supplies counts as empty.
    for (C c : kAll) result[c] = "";
  }
  std::optional<weburl::Url> base;
  if (init.base_url) {
    base = weburl::parse(*init.base_url);
    if (!base) throw PatternError("invalid base URL \"" + *init.base_url + "\"");
    if (!init[C::kProtocol]) result[C::kProtocol] = from_base(base->scheme, kind);
    // Username and password are inherited for URL inputs only. In a pattern they stay unset and
    // later become "*", so a login in the base URL does not narrow what the pattern matches.
    if (kind != InitKind::kPattern &&
        !any_of(init, {C::kProtocol, C::kHostname, C::kPort, C::kUsername})) {
      result[C::kUsername] = from_base(base->username, kind);
    }
    if (kind != InitKind::kPattern &&
        !any_of(init, {C::kProtocol, C::kHostname, C::kPort, C::kUsername, C::kPassword})) {
      result[C::kPassword] = from_base(base->password, kind);
    }
    if (!any_of(init, {C::kProtocol, C::kHostname})) {
      result[C::kHostname] = from_base(base->host.value_or(""), kind);
    }
    if (!any_of(init, {C::kProtocol, C::kHostname, C::kPort})) {
      // The port is a number or absent, so its text holds no pattern syntax to escape.
      result[C::kPort] = base->port_text();
    }
    if (!any_of(init, {C::kProtocol, C::kHostname, C::kPort, C::kPathname})) {
      result[C::kPathname] = from_base(base->path_text(), kind);
    }
    if (!any_of(init, {C::kProtocol, C::kHostname, C::kPort, C::kPathname, C::kSearch})) {
      result[C::kSearch] = from_base(base->query.value_or(""), kind);
    }
    if (!any_of(init, {C::kProtocol, C::kHostname, C::kPort, C::kPathname, C::kSearch, C::kHash})) {
      result[C::kHash] = from_base(base->fragment.value_or(""), kind);
    }
  }
  const bool url = kind == InitKind::kUrl;
  if (init[C::kProtocol]) {
    std::string value = *init[C::kProtocol];
    // Both "https:" and "https" are accepted; one trailing colon is dropped here, and one leading
    // "?" or "#" from search and hash below.
    if (!value.empty() && value.back() == ':') value.pop_back();
    result[C::kProtocol] = url ? canonicalize_protocol(value) : value;
  }
  if (init[C::kUsername]) {
    result[C::kUsername] = url ? canonicalize_username(*init[C::kUsername]) : *init[C::kUsername];
  }
  if (init[C::kPassword]) {
    result[C::kPassword] = url ? canonicalize_password(*init[C::kPassword]) : *init[C::kPassword];
  }
  if (init[C::kHostname]) {
    result[C::kHostname] = url ? canonicalize_hostname(*init[C::kHostname]) : *init[C::kHostname];
  }
  if (init[C::kPort]) {
    // The protocol must already be settled in result, whether given or inherited, because it
    // decides which port is the default: "443" under "https" becomes "". A pattern keeps its port
    // text here and gets the same treatment in compile_processed.
    result[C::kPort] =
        url ? canonicalize_port(*init[C::kPort], result[C::kProtocol]) : *init[C::kPort];
  }
  if (init[C::kPathname]) {
    std::string path = *init[C::kPathname];
    // A relative path replaces whatever follows the last slash of the base path: "c" against
    // "/a/b" gives "/a/" + "c" = "/a/c". A base with an opaque path has no directory to resolve
    // against, so the path is left as given.
    if (base && !base->opaque_path && !is_absolute_pathname(path, kind)) {
      const std::string base_path = from_base(base->path_text(), kind);
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) path = base_path.substr(0, slash + 1) + path;
    }
    if (url) {
      // With no protocol known, the path is treated as hierarchical, like that of a special
      // scheme.
      const std::string protocol = result[C::kProtocol].value_or("");
      path = protocol.empty() || weburl::is_special_scheme(protocol)
                 ? canonicalize_pathname(path)
                 : canonicalize_opaque_pathname(path);
    }
    result[C::kPathname] = path;
  }
  if (init[C::kSearch]) {
    std::string value = *init[C::kSearch];
    if (!value.empty() && value.front() == '?') value.erase(0, 1);
    result[C::kSearch] = url ? canonicalize_search(value) : value;
  }
  if (init[C::kHash]) {
    std::string value = *init[C::kHash];
    if (!value.empty() && value.front() == '#') value.erase(0, 1);
    result[C::kHash] = url ? canonicalize_hash(value) : value;
  }
  return result;
}

// An opening bracket may also come escaped or inside a group, as in "\[" and "{[". A lone "[" is
// too short to count.
bool is_ipv6_hostname_pattern(std::string_view text) {
  if (text.size() < 2) return false;
  return text[0] == '[' || ((text[0] == '{' || text[0] == '\\') && text[1] == '[');
}

}  // namespace

std::string_view url_component_name(UrlComponent component) {
  // Indexed by the enum's value, so the names must stay in the order of UrlComponent.
  static constexpr std::array<std::string_view, kUrlComponentCount> kNames = {
      "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};
  return kNames[static_cast<std::size_t>(component)];
}

UrlPattern::UrlPattern(std::array<std::shared_ptr<const Component>, kUrlComponentCount> parts)
    : components_(std::move(parts)) {}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       std::optional<std::string_view> base_url,
                                       UrlPatternOptions options) {
  UrlPatternInit init;
  try {
    init = parse_constructor_string(constructor_string);
  } catch (const PatternError& e) {
    return Error{e.what()};
  }
  // Checked here because the dictionary overload accepts a missing protocol and would widen it to
  // "*".
  if (!base_url && !init[C::kProtocol]) {
    return Error{"a relative pattern needs a base URL"};
  }
  if (base_url) init.base_url = std::string(*base_url);
  return compile(init, options);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  UrlPatternInit processed;
  try {
    processed = process_init(init, InitKind::kPattern);
  } catch (const PatternError& e) {
    return Error{e.what()};
  }
  return compile_processed(std::move(processed), options);
}

Result<UrlPattern> UrlPattern::compile_processed(UrlPatternInit processed,
                                                 UrlPatternOptions options) {
  // Must run before the texts are read below, since each optional is dereferenced without a
  // further check.
  for (C c : kAll) {
    if (!processed[c]) processed[c] = "*";
  }
  const std::string& protocol_text = *processed[C::kProtocol];
  // URLs carry an empty port when it is their scheme's default, so "https" with port "443" has to
  // become "" to match them. The protocol text must be exactly a scheme name: "http{s}?" is not,
  // and keeps its "443".
  if (weburl::is_special_scheme(protocol_text) &&
      std::to_string(weburl::default_port(protocol_text).value_or(-1)) == *processed[C::kPort]) {
    processed[C::kPort] = "";
  }
  try {
    std::array<std::shared_ptr<const Component>, kUrlComponentCount> parts;
    auto at = [&](C c) -> std::shared_ptr<const Component>& {
      return parts[static_cast<std::size_t>(c)];
    };
    auto text = [&](C c) -> const std::string& { return *processed[c]; };
    const ComponentOptions plain = default_options();
    at(C::kProtocol) = Component::compile(text(C::kProtocol), canonicalize_protocol, plain);
    at(C::kUsername) = Component::compile(text(C::kUsername), canonicalize_username, plain);
    at(C::kPassword) = Component::compile(text(C::kPassword), canonicalize_password, plain);
    // canonicalize_hostname parses a bracketed value as a complete address, which the fixed pieces
    // of an IPv6 pattern need not be. The IPv6 variant only checks and lower-cases characters, so
    // it can take pieces.
    at(C::kHostname) =
        is_ipv6_hostname_pattern(text(C::kHostname))
            ? Component::compile(text(C::kHostname), canonicalize_ipv6_hostname, hostname_options())
            : Component::compile(text(C::kHostname), canonicalize_hostname, hostname_options());
    // The lambda supplies the default argument, which a function pointer would lose. With no
    // protocol passed, a fixed "80" stays "80".
    at(C::kPort) = Component::compile(
        text(C::kPort), [](const std::string& v) { return canonicalize_port(v); }, plain);
    // The caller's ignore_case reaches only pathname, search and hash; the other five components
    // compile with the default options.
    ComponentOptions case_options = plain;
    case_options.ignore_case = options.ignore_case;
    // Needs the compiled protocol, so that component comes first. One possible special scheme is
    // enough: "http{s}?" selects the hierarchical path rules.
    if (at(C::kProtocol)->matches_special_scheme()) {
      ComponentOptions path_options = pathname_options();
      path_options.ignore_case = options.ignore_case;
      at(C::kPathname) =
          Component::compile(text(C::kPathname), canonicalize_pathname, path_options);
    } else {
      at(C::kPathname) =
          Component::compile(text(C::kPathname), canonicalize_opaque_pathname, case_options);
    }
    at(C::kSearch) = Component::compile(text(C::kSearch), canonicalize_search, case_options);
    at(C::kHash) = Component::compile(text(C::kHash), canonicalize_hash, case_options);
    return UrlPattern(std::move(parts));
  } catch (const PatternError& e) {
    return Error{e.what()};
  }
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url,
                                                 std::optional<std::string_view> base_url) const {
  std::optional<weburl::Url> base;
  if (base_url) {
    base = weburl::parse(*base_url);
    // A bad base URL means no match, even when url is absolute and would not need it.
    if (!base) return std::nullopt;
  }
  const auto parsed = weburl::parse(url, base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  // The values must follow the component order that match indexes by. An absent host, query or
  // fragment is passed as "", so "?" with nothing after it matches like no query at all.
  return match({parsed->scheme, parsed->username, parsed->password, parsed->host.value_or(""),
                parsed->port_text(), parsed->path_text(), parsed->query.value_or(""),
                parsed->fragment.value_or("")});
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  UrlPatternInit processed;
  try {
    // A value that cannot be canonicalised, such as port "99999", is a non-match rather than an
    // error.
    processed = process_init(input, InitKind::kUrl);
  } catch (const PatternError&) {
    return std::nullopt;
  }
  std::array<std::string, kUrlComponentCount> values;
  for (C c : kAll) values[static_cast<std::size_t>(c)] = processed[c].value_or("");
  return match(values);
}

// All eight components must match; the first that fails discards the groups collected so far.
std::optional<UrlPatternResult> UrlPattern::match(
    const std::array<std::string, kUrlComponentCount>& values) const {
  UrlPatternResult result;
  for (std::size_t i = 0; i < kUrlComponentCount; ++i) {
    auto component = components_[i]->match(values[i]);
    if (!component) return std::nullopt;
    result.components[i] = std::move(*component);
  }
  return result;
}

// The reference points into the shared component, so it is valid only while some UrlPattern still
// holds that component.
const std::string& UrlPattern::pattern(UrlComponent component) const {
  return components_[static_cast<std::size_t>(component)]->pattern;
}

Result<UrlPattern> compile_grant_pattern(std::string_view text) {
  UrlPatternInit init;
  try {
    init = parse_constructor_string(text);
  } catch (const PatternError& e) {
    return Error{e.what()};
  }
  if (!init[C::kProtocol])
    return Error{"a grant pattern must name its scheme: " + std::string(text)};
  auto widen = [&](C c) {
    // emplace, not `= "*"`: GCC 12 at -O3 reports a false -Wrestrict overlap for the assignment.
    if (!init[c] || init[c]->empty()) init[c].emplace("*");
  };
  widen(C::kSearch);
  widen(C::kHash);
  if (init[C::kPathname] == "/") init[C::kPathname] = "*";
  widen(C::kPathname);
  return UrlPattern::compile(init);
}

}  // namespace bc

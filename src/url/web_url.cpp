/*
 * Turns text into a Url by running a state machine over it, and offers the host, path and encoding
 * steps on their own as well. parse cleans the input, then walks it by index: states gather bytes
 * in one shared buffer, store the result in the Url and name the next state, stepping the index
 * back when that state must read the same character again. Hosts go through parse_host, which
 * picks the IPv6, opaque, IPv4 or domain form. Path segments go through finish_segment, in parse
 * and parse_path_into alike. A host that parse_host refuses makes parse return nullopt, with no
 * partial result.
 */
#include "url/web_url.hpp"

#include <gio/gio.h>

#include <array>
#include <cstdint>

namespace bc::weburl {
// '%' is absent because an opaque host keeps its escapes; forbidden_domain_code_point adds it for
// domains, which have been decoded by then.
bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

namespace {

// Lies outside 0 to 255, the range in which the parsers read bytes, so no input byte, not even
// 0xFF, can pass for the end.
constexpr int kEof = -1;

bool ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
bool ascii_hex(int c) {
  // The range test uses the uncut int because the cast drops high bits: 0x130 would turn into '0'.
  return g_ascii_isxdigit(static_cast<char>(c)) && c >= 0 && c < 0x80;
}
// ASCII only and independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) {
  return g_ascii_tolower(c);
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Applied after percent-decoding, so a '%' found here is a stray one or comes from a doubled
// escape: "%2541" decodes to "%41", and the domain is refused.
bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7f;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it stays as text: "%41%4" gives "A%4".
    if (text[i] == '%' && i + 2 < text.size() && ascii_hex(text[i + 1]) && ascii_hex(text[i + 2])) {
      out += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 +
                               g_ascii_xdigit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One part of a dotted IPv4 address: decimal, 0x-hex or 0-octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x1f" gives 31 and "017" gives 15, while a lone "0" stays decimal. "0x" with nothing after it
  // leaves no digits to read and counts as 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = ascii_hex(c) ? g_ascii_xdigit_value(c) : -1;
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Without the cap a long run of digits could wrap round 64 bits into a small, acceptable
    // number. The cap, 2^40 - 1, lies above the highest limit parse_ipv4 applies, 2^32.
    if (value > 0xffffffffffULL) value = 0xffffffffffULL;  // large enough to fail later
  }
  return value;
}

// Gives at least one part even for empty text, so callers may use back() unchecked. "1.2." gives
// "1", "2" and an empty part for the trailing dot.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Decides whether parse_host must read a domain as an IPv4 address. One trailing dot is ignored,
// so "1.2.3.4." counts as well.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With k numbers the last one covers 5 - k bytes: its limit is 2^8 for four numbers, 2^24 for
  // two and 2^32 for one. There are one to four numbers here, so the shift stays between 8 and 32.
  if (numbers.back() >= (1ULL << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) +
         "." + std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

std::optional<std::string> parse_ipv6(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
    return std::nullopt;
  }
  GInetAddress* address = g_inet_address_new_from_string(std::string(text).c_str());
  if (!address || g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV6) {
    if (address) g_object_unref(address);
    return std::nullopt;
  }
  // The bytes belong to the address object, so they are joined into 16-bit pieces, high byte
  // first, before it is released.
  const guint8* bytes = g_inet_address_to_bytes(address);
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
  g_object_unref(address);
  // The first longest run of two or more zero pieces is written as "::".
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    // Continues behind the run just measured, or moves on by one when this piece was not zero;
    // without that step the loop would not end.
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    // The piece before the run has already written its ':', so one more completes the "::"; at the
    // very start both are needed. 1:0:0:2:0:0:0:3 has its longest run at index 4 with length 3 and
    // becomes 1:0:0:2::3.
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char piece[8];
    g_snprintf(piece, sizeof piece, "%x", pieces[i]);
    out += piece;
    if (i < 7) out += ':';
  }
  return out;
}

// Control bytes, 0x7f and all bytes of non-ASCII characters belong to every set. The query, path
// and userinfo sets each extend the one before, which is why the tests run in this order; the
// fragment set stands apart. '%' is in none of them, so an escape already in the text, such as
// "%20", is not encoded a second time.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  if (set == EncodeSet::kC0Control) return false;
  if (set == EncodeSet::kFragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::kQuery) return query;
  if (set == EncodeSet::kSpecialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::kPath) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
         c == '\\' || c == ']' || c == '|';
}

// Percent-encoding leaves "%2e" as it stands, so a dot segment can reach finish_segment in plain
// or escaped form, and both have to count.
bool single_dot(std::string_view s) {
  return s == "." || lowercase(s) == "%2e";
}
bool double_dot(std::string_view s) {
  std::string l = lowercase(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// An empty path stays empty, so surplus ".." segments cannot climb above the root.
void shorten(std::vector<std::string>& path) {
  if (!path.empty()) path.pop_back();
}

// Ends one path segment at a separator or at the end: ".." drops the last segment, "." is
// skipped, and a trailing dot segment leaves an empty last segment ("/a/.." is "/").
void finish_segment(std::string& buffer, bool separator, std::vector<std::string>& path) {
  if (double_dot(buffer)) {
    shorten(path);
    if (!separator) path.emplace_back();
  } else if (single_dot(buffer) && !separator) {
    path.emplace_back();
  } else if (!single_dot(buffer)) {
    // An empty buffer is a segment too, so "a//b" keeps its empty middle segment.
    path.push_back(buffer);
  }
  buffer.clear();
}

// The states of parse. kQuery and kFragment dereference url.query and url.fragment, so each move
// into them first sets that field to an empty string; a new transition has to do the same.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment
};

std::string clean_input(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out += input[i];
  }
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::special() const {
  return is_special_scheme(scheme);
}

std::string Url::path_text() const {
  if (opaque_path) return path.empty() ? std::string() : path.front();
  return serialize_path(path);
}

// Each segment brings its own leading slash, so an empty vector gives "" while a single empty
// segment gives "/".
std::string serialize_path(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

void percent_encode_append(std::string& out, unsigned char byte, EncodeSet set) {
  if (in_set(byte, set)) {
    char buf[4];
    g_snprintf(buf, sizeof buf, "%%%02X", byte);
    out += buf;
  } else {
    out += static_cast<char>(byte);
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  for (unsigned char c : text) percent_encode_append(out, c, set);
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto inner = parse_ipv6(input.substr(1, input.size() - 2));
    if (!inner) return std::nullopt;
    // The address is written in its shortened form, so "[0:0:0:0:0:0:0:1]" and "[::1]" both give
    // "[::1]".
    return "[" + *inner + "]";
  }
  // An opaque host is neither decoded nor lowercased, and it may be empty.
  if (!special) {
    for (unsigned char c : input) {
      if (forbidden_host_code_point(c)) return std::nullopt;
    }
    return percent_encode(input, EncodeSet::kC0Control);
  }
  // Decoding comes before the IDNA step and the forbidden characters, so an escaped character is
  // judged as itself: "ex%41mple" becomes "example", while "a%2Fb" is refused for its slash.
  std::string domain = percent_decode(input);
  // Given an explicit length, GLib also refuses embedded NUL bytes, so c_str() below hands over
  // the whole domain.
  if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr)) {
    return std::nullopt;
  }
  gchar* ascii = g_hostname_to_ascii(domain.c_str());
  if (!ascii) return std::nullopt;
  std::string ascii_domain = lowercase(ascii);
  g_free(ascii);
  if (ascii_domain.empty()) return std::nullopt;
  for (unsigned char c : ascii_domain) {
    if (forbidden_domain_code_point(c)) return std::nullopt;
  }
  if (ends_in_a_number(ascii_domain)) return parse_ipv4(ascii_domain);
  return ascii_domain;
}

// Adds to whatever path already holds, and ".." can remove those earlier entries. Text "a/../b"
// appends just "b". A leading slash ends an empty segment: "/a" appends "" and "a", which
// serialize_path writes as "//a".
void parse_path_into(std::string_view text, bool special, std::vector<std::string>& path) {
  std::string buffer;
  // Runs one step past the end so that the last segment is finished too; empty text therefore
  // appends one empty segment.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    int c = i < text.size() ? static_cast<unsigned char>(text[i]) : kEof;
    bool separator = c == '/' || (special && c == '\\');
    if (c == kEof || separator) {
      finish_segment(buffer, separator, path);
    } else {
      percent_encode_append(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
    }
  }
}

std::optional<Url> parse(std::string_view raw_input, const Url* base) {
  const std::string input = clean_input(raw_input);
  Url url;
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(input[i]) : kEof;
  };

  // Stepping p back inside a state cancels the loop's ++p, so the next state reads the same
  // character. p is signed because a step back from index 0 makes it -1 for a moment.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (ascii_alpha(c)) {
          buffer += lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;
      case State::kScheme:
        if (c != kEof &&
            (g_ascii_isalnum(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (url.special() && base && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            // kOpaquePath appends to path.front(), so the single entry has to exist first.
            url.path.assign(1, std::string());
            state = State::kOpaquePath;
          }
        } else {
          // What was collected is no scheme, as in "a/b", where the '/' stops it. Setting p to -1
          // makes kNoScheme start again at the first character.
          buffer.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;
      case State::kNoScheme:
        // A relative reference needs a base, and an opaque path has no segments to resolve
        // against, so such a base accepts a fragment alone.
        if (!base || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment = "";
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;
      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;
      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;
      case State::kRelative:
        // base is not null here: kNoScheme has rejected a null one, and kScheme tests it before
        // taking this route. The scheme is set first because url.special() below reads it.
        url.scheme = base->scheme;
        if (c == '/') {
          state = State::kRelativeSlash;
        } else if (url.special() && c == '\\') {
          state = State::kRelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            // A new path replaces the base's query and last segment: "c" against "/a/b?q" gives
            // "/a/c". For empty input this is skipped, so the base's path and query stay; its
            // fragment is not taken over.
            url.query.reset();
            shorten(url.path);
            state = State::kPath;
            --p;
          }
        }
        break;
      case State::kRelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;
      case State::kSpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;
      case State::kAuthority:
        if (c == '@') {
          // An earlier '@' turns out to belong to the credentials, so it is put back in escaped
          // form: "a@b@host" gives the user name "a%40b".
          if (at_sign_seen) buffer = "%40" + buffer;
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            // The first ':' alone separates name from password; later ones are encoded into the
            // password, so "u:p:q@" gives "u" and "p%3Aq". The flag outlives the buffer, so text
            // after a further '@' also goes to the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? url.password : url.username, b,
                                  EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::kHost:
        // Within brackets a ':' is part of an IPv6 address: in "[::1]:80" only the last one starts
        // the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, url.special());
          if (!host) return std::nullopt;
          url.host = *host;
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, url.special());
          if (!host) return std::nullopt;
          url.host = *host;
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      case State::kPort:
        if (ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            if (buffer.size() > 5 || std::stoi(buffer) > 65535) return std::nullopt;
            int port = std::stoi(buffer);
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = port;
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::kFile:
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten(url.path);
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;
      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          // A single slash replaces the path but stays on the base's host.
          if (base && base->scheme == "file") url.host = base->host;
          state = State::kPath;
          --p;
        }
        break;
      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (buffer.empty()) {
            url.host = "";
          } else {
            auto host = parse_host(buffer, true);
            if (!host) return std::nullopt;
            url.host = *host == "localhost" ? std::string() : *host;
            buffer.clear();
          }
          state = State::kPathStart;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::kPathStart:
        if (url.special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;
      case State::kPath:
        if (c == kEof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
          // '?', '#' and the end of input do not count as separators, so a dot segment before them
          // leaves the empty last segment: "/a/..?q" has the path "/".
          finish_segment(buffer, c == '/' || (url.special() && c == '\\'), url.path);
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          percent_encode_append(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;
      case State::kOpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          percent_encode_append(url.path.front(), static_cast<unsigned char>(c),
                                EncodeSet::kC0Control);
        }
        break;
      case State::kQuery:
        if (c == '#' || c == kEof) {
          // Encoding waits for the whole query. The set depends on the scheme: "it's" becomes
          // "it%27s" for http and stays unchanged for a scheme that is not special.
          url.query = *url.query + percent_encode(buffer, url.special() ? EncodeSet::kSpecialQuery
                                                                        : EncodeSet::kQuery);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::kFragment:
        if (c != kEof) {
          percent_encode_append(*url.fragment, static_cast<unsigned char>(c), EncodeSet::kFragment);
        }
        break;
    }
    if (c == kEof && p >= n) break;
  }
  return url;
}

}  // namespace bc::weburl

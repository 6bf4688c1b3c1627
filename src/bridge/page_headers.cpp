/*
 * Turns the header options of a script message into a HeaderList, and counts the bytes of such
 * lists without the transport's names. read_page_headers walks an object or an array of pairs and
 * gives each entry to add_pair, which checks the name, converts and trims the value, and then
 * keeps the pair, drops it or fails. The first error ends the read, so no partial list comes back.
 */
#include "bridge/page_headers.hpp"

#include <cmath>

#include "bridge/media_type.hpp"

namespace bc {
namespace {

// Folds ASCII letters only, independent of the locale; other bytes must be equal as they stand.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Error type_error() {
  return Error{"TypeError: Type error"};
}

// A JSON number as page script writes it: integers without a fraction.
std::string number_text(const Json& value) {
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e21) {
      return std::to_string(static_cast<long long>(number));
    }
  }
  return value.dump();
}

// Also reads the name in the array form, so a null there becomes the name "null". Objects and
// arrays have no text here and give a type error.
Result<std::string> value_text(const Json& value) {
  if (value.is_string()) {
    auto bytes = char_codes_to_bytes(value.get_ref<const std::string&>());
    if (!bytes) return type_error();
    return std::move(*bytes);
  }
  if (value.is_number()) return number_text(value);
  if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
  if (value.is_null()) return std::string("null");
  return type_error();
}

// The result is a view into the caller's text, which must outlive it. A text of nothing but
// whitespace gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

Status add_pair(HeaderList& list, const std::string& name, const Json& value) {
  if (!is_http_token(name)) return Error{"TypeError: Invalid header name: '" + name + "'"};
  auto text = value_text(value);
  if (!text) return Error{text.error()};
  const std::string_view kept = trimmed(*text);
  // Runs after trimming, so a line break at either end is dropped while one in the middle is an
  // error. The explicit length 3 is needed because the set starts with NUL, which would otherwise
  // end the literal at once.
  if (kept.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return Error{"TypeError: Header '" + name + "' has invalid value: '" + std::string(kept) + "'"};
  }
  // A value with, say, byte 0x01 inside is left out here and the call still succeeds.
  if (is_acceptable_header(name, kept)) list.emplace_back(name, std::string(kept));
  return ok_status();
}

}  // namespace

bool is_acceptable_header(std::string_view name, std::string_view value) {
  if (!is_http_token(name)) return false;
  for (const char c : value) {
    // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and be
    // refused as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

// The count is part of the return type, so a new name also means changing the declaration in the
// header.
const std::array<std::string_view, 14>& transport_header_names() {
  static constexpr std::array<std::string_view, 14> kTransport = {
      "Content-Type",   "Shell-Callback", "Shell-Error", "Shell-Invoke-Key", "Origin",
      "Referer",        "User-Agent",     "Accept",      "Accept-Language",  "Accept-Encoding",
      "Content-Length", "Host",           "Cookie",      "Connection"};
  return kTransport;
}

bool is_transport_header(std::string_view name) {
  for (const auto transport : transport_header_names()) {
    if (equal_ignoring_case(name, transport)) return true;
  }
  return false;
}

namespace {

// Works for both header containers, as it needs only elements that unpack into name and value.
// Separators are not counted: "X-A" with value "12" adds 5.
template <typename Pairs>
std::size_t bytes_of_page_pairs(const Pairs& headers) {
  std::size_t bytes = 0;
  for (const auto& [name, value] : headers) {
    if (!is_transport_header(name)) bytes += name.size() + value.size();
  }
  return bytes;
}

}  // namespace

std::size_t page_header_bytes(const HeaderList& headers) {
  return bytes_of_page_pairs(headers);
}

std::size_t page_header_bytes(const Headers& headers) {
  return bytes_of_page_pairs(headers);
}

Result<HeaderList> read_page_headers(const Json& headers) {
  HeaderList list;
  if (headers.is_null()) return list;
  if (headers.is_object()) {
    for (const auto& [name, value] : headers.items()) {
      if (auto added = add_pair(list, name, value); !added) return Error{added.error()};
    }
    return list;
  }
  if (!headers.is_array()) return type_error();
  for (const auto& pair : headers) {
    if (!pair.is_array()) return type_error();
    if (pair.size() != 2)
      return Error{"TypeError: Header sub-sequence must contain exactly two items"};
    // Unlike the value, the name is not trimmed, so a leading space makes it an invalid token.
    auto name = value_text(pair[0]);
    if (!name) return Error{name.error()};
    if (auto added = add_pair(list, *name, pair[1]); !added) return Error{added.error()};
  }
  return list;
}

std::optional<std::string> char_codes_to_bytes(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<char>(lead));
      continue;
    }
    // U+0080 to U+00FF are the two-byte sequences C2 80 to C3 BF.
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= utf8.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // The low two bits of the lead become the top two of the byte: C3 A9 gives 0xC0 | 0x29 = 0xE9.
    bytes.push_back(static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F)));
  }
  return bytes;
}

}  // namespace bc

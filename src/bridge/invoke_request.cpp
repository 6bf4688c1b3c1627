/*
 * Builds a request from a URL and its headers, and adds the body in a separate step.
 * build_invoke_request takes the command from the URL's path, then checks the headers in a fixed
 * order and returns the first failure as the error text. read_invoke_body works out the content
 * type again from the headers stored in the request, so it has to run after them. The invoke key
 * is only carried along here, not compared.
 */
#include "bridge/invoke_request.hpp"

#include <glib.h>

#include <limits>
#include <optional>

#include "bridge/decimal.hpp"
#include "bridge/json_payload.hpp"
#include "bridge/media_type.hpp"
#include "bridge/request_limits.hpp"
#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

// Percent-decoding that leaves a "%" without two hex digits as it is, as URL parsers do.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%7C" becomes 7 * 16 + 12 = 124, which is "|"; a "%4" at the end of the text stays as it is.
    if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
        g_ascii_isxdigit(text[i + 2])) {
      out.push_back(static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 +
                                      g_ascii_xdigit_value(text[i + 2])));
      // Steps over both digits, so decoded output is not decoded again: "%2541" gives "%41", not
      // "A".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Decoding can produce any byte. GLib puts U+FFFD in place of invalid sequences, and also of NUL
// bytes because a length is passed, so the returned C string is not cut short.
std::string valid_utf8(const std::string& bytes) {
  GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

// The pointer leads into the map and holds only while that entry stays there.
const std::string* find_header(const Headers& headers, const std::string& name) {
  const auto it = headers.find(name);
  return it == headers.end() ? nullptr : &it->second;
}

// A header the request cannot do without: present and visible text.
Result<std::string> required_text(const Headers& headers, const std::string& name,
                                  const std::string& label) {
  const std::string* value = find_header(headers, name);
  if (!value) return Error{"missing " + name + " header"};
  if (!is_visible_text(*value)) return Error{label + " header value must be a string"};
  return *value;
}

// A missing header, unreadable text and a non-numeric value each give their own error text; a
// number above 32 bits counts as non-numeric.
Result<std::uint32_t> required_id(const Headers& headers, const std::string& name,
                                  const std::string& label) {
  auto text = required_text(headers, name, label);
  if (!text) return Error{text.error()};
  const auto id = parse_u32_decimal(*text);
  if (!id) return Error{label + " header value must be a numeric string"};
  return *id;
}

// GLib accepts only absolute URIs here, so an opaque origin sent as "null" fails for want of a
// scheme.
bool is_url(const std::string& text) {
  return g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// The Content-Type a request is read by: a missing or unreadable one counts as raw bytes.
std::string content_type_of(const Headers& headers) {
  if (const std::string* given = find_header(headers, "Content-Type");
      given && is_visible_text(*given)) {
    return *given;
  }
  return std::string(kOctetStream);
}

// The size is checked before the type, so an oversized body is neither copied nor parsed; one of
// exactly kMaxRequestBytes passes. Dereferencing parse_media_type relies on both literals being
// well-formed types.
Result<InvokeBody> body_for(const std::string& received_type, const MediaType& type,
                            const Bytes& body) {
  if (body.size() > kMaxRequestBytes) return Error{payload_too_large_text()};
  if (type == *parse_media_type(kOctetStream)) return InvokeBody(body);
  if (type == *parse_media_type("application/json")) {
    auto parsed = read_json_payload(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed) return Error{parsed.error()};
    return InvokeBody(std::move(parsed).value());
  }
  // Quotes the header's own text rather than the parsed type.
  return Error{"content type " + received_type + " is not implemented"};
}

}  // namespace

// Accepts tab and 0x20 to 0x7E, so any non-ASCII byte fails. Empty text passes, which means a
// header that is present but empty gets through required_text.
bool is_visible_text(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

Result<std::string> command_from_url(std::string_view url) {
  // Relaxed and still encoded, so a stray "%" in the path reaches the decoder untouched.
  const auto uri = RefPtr<GUri>::adopt(g_uri_parse(
      std::string(url).c_str(),
      static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr));
  if (!uri) return Error{"invalid request URL"};
  // The view points into uri's memory, so uri has to live until the path is decoded.
  std::string_view path = g_uri_get_path(uri.get());
  // Drops the leading slash: "/plugin%3Awindow%7Cminimize" ends up as "plugin:window|minimize". An
  // empty path is left alone, as there is nothing to remove, and gives an empty command.
  if (!path.empty()) path.remove_prefix(1);
  return valid_utf8(percent_decode(path));
}

Result<InvokeRequest> build_invoke_request(std::string_view url, const HeaderList& header_list) {
  InvokeRequest request;
  auto command = command_from_url(url);
  if (!command) return Error{command.error()};
  request.command = std::move(command).value();

  // The first of repeated headers is the one that counts.
  for (const auto& [name, value] : header_list) request.headers.emplace(name, value);

  // Only asks whether the type parses. A well-formed but unsupported type such as text/plain
  // passes here and is refused by body_for once the body is read.
  if (!parse_media_type(content_type_of(request.headers))) return Error{"unknown content type"};

  auto key = required_text(request.headers, "Shell-Invoke-Key", "Shell invoke key");
  if (!key) return Error{key.error()};
  request.invoke_key = std::move(key).value();

  auto origin = required_text(request.headers, "Origin", "Origin");
  if (!origin) return Error{origin.error()};
  if (!is_url(*origin)) return Error{"Origin header is not a valid URL"};
  request.origin_url = std::move(origin).value();

  auto callback = required_id(request.headers, "Shell-Callback", "Shell callback");
  if (!callback) return Error{callback.error()};
  request.callback = *callback;

  // Both ids are required, even though a call ends in only one of success or error.
  auto error = required_id(request.headers, "Shell-Error", "Shell error");
  if (!error) return Error{error.error()};
  request.error = *error;
  return request;
}

// On failure request.body keeps what it held before, since it is assigned only after the whole
// body has been read successfully.
Status read_invoke_body(InvokeRequest& request, const Bytes& body) {
  const std::string content_type = content_type_of(request.headers);
  const auto media_type = parse_media_type(content_type);
  if (!media_type) return Error{"unknown content type"};
  auto invoke_body = body_for(content_type, *media_type, body);
  if (!invoke_body) return Error{invoke_body.error()};
  request.body = std::move(invoke_body).value();
  return ok_status();
}

}  // namespace bc

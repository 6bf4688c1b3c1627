// Media types as HTTP carries them in Content-Type: "type/subtype" plus parameters.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bc {

struct MediaType {
  std::string type;     // lower case
  std::string subtype;  // lower case
  // In the order given; names lower case, values as sent (quotes removed).
  std::vector<std::pair<std::string, std::string>> parameters;

  // Same type, subtype and parameters: "application/json; charset=utf-8" differs from
  // "application/json".
  friend bool operator==(const MediaType&, const MediaType&) = default;
};

// An HTTP token: one or more of the characters allowed in header names and media-type names.
bool is_http_token(std::string_view text);

// nullopt when the text is not a media type.
std::optional<MediaType> parse_media_type(std::string_view text);

}  // namespace bc

#include "core/json.hpp"

#include <algorithm>

namespace bc {
namespace {

// nlohmann reports "[json.exception.parse_error.101] parse error at line 1, column 2: <what>";
// keep only <what> so the position can be appended in the one form the pages know.
std::string description_of(const nlohmann::json::parse_error& e) {
  std::string what = e.what();
  const auto colon = what.find(": ");
  std::string text = colon == std::string::npos ? what : what.substr(colon + 2);
  return text;
}

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t byte) {
  // nlohmann counts `byte` from 1 and points just past the offending character.
  const std::size_t end = std::min(text.size(), byte > 0 ? byte - 1 : 0);
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {line, end < text.size() ? column + 1 : column};
}

// A number too large for a double ("1e999") is reported by the reader as out of range, with
// the number's text but no position; the position is where that text ends.
Error number_out_of_range(std::string_view text, const nlohmann::json::out_of_range& e) {
  const std::string what = e.what();
  const auto open = what.find('\'');
  const auto close = open == std::string::npos ? open : what.find('\'', open + 1);
  std::size_t end = text.size();
  if (close != std::string::npos) {
    const auto number = std::string_view(what).substr(open + 1, close - open - 1);
    if (const auto at = text.find(number); at != std::string_view::npos) end = at + number.size();
  }
  const auto [line, column] = line_and_column(text, end);
  return Error{"number out of range at line " + std::to_string(line) + " column " +
               std::to_string(column)};
}

// The 1-based byte offset of the bracket that opens level kMaxJsonDepth + 1, or 0. Strings are
// skipped so brackets inside them do not count; for a text that does not parse the answer only
// has to be safe, since the parser rejects it anyway.
std::size_t too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  if (const std::size_t at = too_deep_at(text); at != 0) {
    const auto [line, column] = line_and_column(text, at);
    return Error{"nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels at line " +
                 std::to_string(line) + " column " + std::to_string(column)};
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    const auto [line, column] = line_and_column(text, e.byte);
    return Error{description_of(e) + " at line " + std::to_string(line) + " column " +
                 std::to_string(column)};
  } catch (const nlohmann::json::out_of_range& e) {
    return number_out_of_range(text, e);
  }
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_string_literal(std::string_view text) {
  return dump_json(Json(std::string(text)));
}

std::string json_type_mismatch(const Json& value, std::string_view expected) {
  std::string found;
  switch (value.type()) {
    case Json::value_t::null:
      found = "null";
      break;
    case Json::value_t::boolean:
      found = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      found = "integer `" + value.dump() + "`";
      break;
    case Json::value_t::number_float:
      found = "floating point `" + value.dump() + "`";
      break;
    case Json::value_t::string:
      found = "string " + value.dump();
      break;
    case Json::value_t::array:
      found = "sequence";
      break;
    case Json::value_t::object:
      found = "map";
      break;
    default:
      found = "value";
      break;
  }
  return "invalid type: " + found + ", expected " + std::string(expected);
}

}  // namespace bc

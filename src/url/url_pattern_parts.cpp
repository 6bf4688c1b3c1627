/*
 * Parses the pattern text of one component into a list of parts and turns that list into a regular
 * expression or back into normalised pattern text. PatternParser reads strict tokens from left to
 * right, gathers literal text in pending_fixed_ and writes it out as one fixed part before the
 * next group. generate_regex() and generate_pattern_string() walk the finished list without
 * changing it. Wildcard parts carry an empty value and their expression is rebuilt from the
 * options, so parsing and generating need the same options.
 */
#include "url/url_pattern_parts.hpp"

#include <algorithm>
#include <optional>

#include "url/url_pattern_detail.hpp"
#include "url/url_pattern_tokenizer.hpp"

namespace bc::urlpattern {
namespace {

constexpr std::string_view kFullWildcard = ".*";

// Matches at least one character and as few as possible, none of them the delimiter; for a
// pathname it gives "[^\/]+?".
std::string segment_wildcard(const ComponentOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string_view modifier_text(Modifier modifier) {
  switch (modifier) {
    case Modifier::kOptional:
      return "?";
    case Modifier::kZeroOrMore:
      return "*";
    case Modifier::kOneOrMore:
      return "+";
    case Modifier::kNone:
      break;
  }
  return "";
}

class PatternParser {
 public:
  PatternParser(std::u32string_view input, const ComponentOptions& options,
                const EncodingCallback& encode)
      : tokens_(tokenize(input, TokenizePolicy::kStrict)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard(options)) {}

  std::vector<Part> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name_token = try_consume(TokenType::kName);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        // The character before a group stays with it only if it is the option prefix. In a
        // pathname "/:id" keeps "/" as prefix, so a modifier covers both; in "a:id" the "a" joins
        // the fixed text.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_ += prefix;
          prefix.clear();
        }
        flush_pending_fixed();
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, "", modifier);
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
      if (fixed) {
        pending_fixed_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::kOpen)) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::kName);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        consume_required(TokenType::kClose);
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
        continue;
      }
      // Nothing above fits, so only the end of the pattern is allowed here. "a?" throws at offset
      // 1, since a modifier needs a group before it.
      flush_pending_fixed();
      consume_required(TokenType::kEnd);
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::kOtherModifier);
    return token ? token : try_consume(TokenType::kAsterisk);
  }
  // An asterisk is a wildcard only when no name or expression precedes it. After a name it is left
  // for try_consume_modifier(), so ":a*" is a repeated name and "**" a repeated wildcard.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (!name_token && !token) token = try_consume(TokenType::kAsterisk);
    return token;
  }
  void consume_required(TokenType type) {
    if (!try_consume(type)) {
      throw PatternError("unexpected character in pattern at offset " +
                         std::to_string(tokens_[index_].index));
    }
  }
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::kChar);
      if (!token) token = try_consume(TokenType::kEscapedChar);
      if (!token) return result;
      result += token->value;
    }
  }

  // Encodes the whole run of literal text at once, so the encoder sees adjacent pieces together:
  // "{ab}c" is encoded as "abc".
  void flush_pending_fixed() {
    if (pending_fixed_.empty()) return;
    Part part;
    part.value = encode_(pending_fixed_);
    pending_fixed_.clear();
    parts_.push_back(std::move(part));
  }

  void add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token) {
      if (modifier_token->value == "?") modifier = Modifier::kOptional;
      if (modifier_token->value == "*") modifier = Modifier::kZeroOrMore;
      if (modifier_token->value == "+") modifier = Modifier::kOneOrMore;
    }
    // Braces without a modifier change nothing, so their text joins the surrounding literal text.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::kNone) {
      pending_fixed_ += prefix;
      return;
    }
    flush_pending_fixed();
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return;
      Part part;
      part.value = encode_(prefix);
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return;
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcard;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    Part part;
    part.type = PartType::kRegexp;
    // An expression spelled out like a wildcard gets the wildcard type, so ":id([^\/]+?)" and
    // ":id" give equal parts in a pathname.
    if (regexp_value == segment_wildcard_) {
      part.type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcard) {
      part.type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    if (name_token) {
      part.name = name_token->value;
    } else {
      // Unnamed groups are counted from 0. A written name cannot start with a digit, so the two
      // kinds do not collide, and the empty name of fixed parts matches neither.
      part.name = std::to_string(next_numeric_name_++);
    }
    if (std::any_of(parts_.begin(), parts_.end(),
                    [&](const Part& p) { return p.name == part.name; })) {
      throw PatternError("duplicate group name \"" + part.name + "\" in pattern");
    }
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.prefix = encode_(prefix);
    part.suffix = encode_(suffix);
    parts_.push_back(std::move(part));
  }

  std::vector<Token> tokens_;
  const ComponentOptions& options_;
  const EncodingCallback& encode_;
  const std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<char32_t> first_code_point(std::string_view text) {
  auto cps = to_code_points(text);
  if (cps.empty()) return std::nullopt;
  return cps.front();
}

std::optional<char32_t> last_code_point(std::string_view text) {
  auto cps = to_code_points(text);
  if (cps.empty()) return std::nullopt;
  return cps.back();
}

}  // namespace

std::vector<Part> parse_pattern_string(std::u32string_view input, const ComponentOptions& options,
                                       const EncodingCallback& encode) {
  return PatternParser(input, options, encode).run();
}

// Works on bytes: the escaped characters are all ASCII, so multi-byte UTF-8 sequences pass through
// unchanged.
std::string escape_regexp_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string escape_pattern_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Builds an anchored expression with one capture written per group part; names and
// empty_is_unmatched get one entry each in the same order, so an index means the same group in
// both. Extra groupings are written as "(?:" to keep that numbering.
RegexAndNames generate_regex(const std::vector<Part>& parts, const ComponentOptions& options) {
  RegexAndNames out{"^", {}, {}};
  std::string& r = out.regex;
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        r += escape_regexp_string(part.value);
      } else {
        // The grouping makes the modifier cover all the text: "{ab}?" gives "(?:ab)?".
        r += "(?:" + escape_regexp_string(part.value) + ")";
        r += modifier;
      }
      continue;
    }
    out.names.push_back(part.name);
    out.empty_is_unmatched.push_back(part.type == PartType::kFullWildcard &&
                                     part.modifier == Modifier::kOptional && part.prefix.empty() &&
                                     part.suffix.empty());
    std::string value = part.value;
    if (part.type == PartType::kSegmentWildcard) value = segment_wildcard(options);
    if (part.type == PartType::kFullWildcard) value = kFullWildcard;
    const bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        r += "(" + value + ")";
        r += modifier;
      } else {
        // The repetition sits inside the capture, which thus holds the full repeated text and not
        // just the last round.
        r += "((?:" + value + ")";
        r += modifier;
        r += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      // Prefix and suffix are matched outside the capture but under the modifier: "/:id?" in a
      // pathname gives "(?:\/([^\/]+?))?".
      r += "(?:" + prefix + "(" + value + ")" + suffix + ")";
      r += modifier;
      continue;
    }
    // Between two rounds comes the suffix of one and the prefix of the next. When "/:id+" meets
    // "/a/b", the leading "/" stays outside and the capture is "a/b".
    r += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
         suffix + ")";
    // The expression so far needs at least one round, so kZeroOrMore makes the whole of it
    // optional.
    if (part.modifier == Modifier::kZeroOrMore) r += "?";
  }
  r += "$";
  return out;
}

std::string generate_pattern_string(const std::vector<Part>& parts,
                                    const ComponentOptions& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_pattern_string(part.value);
      } else {
        result += '{';
        result += escape_pattern_string(part.value);
        result += '}';
        result += modifier;
      }
      continue;
    }
    const bool custom_name = !is_ascii_digit(part.name.front());
    // The parser keeps a prefix without braces only when it is the option prefix, and a suffix
    // only inside braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A plain ":a" would absorb what follows. Before the fixed text "b" it would read as ":ab",
    // and before an unnamed "(b)" as one group with that expression, so they become "{:a}b" and
    // "{:a}(b)".
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == Modifier::kNone && next && next->modifier == Modifier::kNone &&
        next->prefix.empty() && next->suffix.empty()) {
      // Only a next part written without braces could run into this name.
      if (next->type == PartType::kFixedText) {
        auto c = first_code_point(next->value);
        needs_grouping = c && is_valid_name_code_point(*c, false);
      } else {
        needs_grouping = is_ascii_digit(next->name.front());
      }
    }
    // Fixed text ending in "/" would become this group's prefix in a pathname, so "{/}:id" is
    // written "/{:id}". The option prefix is tested for being empty because two missing code
    // points compare equal.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::kFixedText && !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += '(';
      result += segment_wildcard(options);
      result += ')';
    } else if (part.type == PartType::kFullWildcard) {
      // A "*" directly after an unmodified group would read as that group's modifier, so "(x)(.*)"
      // keeps its long form. At the start, or after fixed text, a modifier, a brace or a prefix,
      // the short form is unambiguous.
      if (!custom_name &&
          (!previous || previous->type == PartType::kFixedText ||
           previous->modifier != Modifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcard;
        result += ")";
      }
    }
    // Inside braces the name could run into the suffix, so a backslash ends it: "{:a\b}" has name
    // "a" and suffix "b".
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty()) {
      auto c = first_code_point(part.suffix);
      if (c && is_valid_name_code_point(*c, false)) result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier;
  }
  return result;
}

}  // namespace bc::urlpattern

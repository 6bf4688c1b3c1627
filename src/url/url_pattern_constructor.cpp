/*
 * Splits a constructor string into the pattern text of each URL component by running a state
 * machine over its tokens. run() passes over text inside braces and hands the rest to step(),
 * which looks for the delimiter that ends the current component. change_state() then cuts the text
 * since component_start_, stores it under the current state and moves on. Two states look ahead:
 * kInit searches for a protocol and kAuthority for a login, and both rewind to component_start_
 * once they know what they are reading.
 */
#include "url/url_pattern_constructor.hpp"

#include <initializer_list>

#include "url/url_pattern_canon.hpp"
#include "url/url_pattern_component.hpp"
#include "url/url_pattern_detail.hpp"
#include "url/url_pattern_tokenizer.hpp"

namespace bc::urlpattern {
namespace {

// kInit and kAuthority stand for text whose component is not yet known, so component_of() gives
// nothing for them and leaving them stores no text.
enum class State {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone
};

std::optional<UrlComponent> component_of(State state) {
  switch (state) {
    case State::kProtocol:
      return UrlComponent::kProtocol;
    case State::kUsername:
      return UrlComponent::kUsername;
    case State::kPassword:
      return UrlComponent::kPassword;
    case State::kHostname:
      return UrlComponent::kHostname;
    case State::kPort:
      return UrlComponent::kPort;
    case State::kPathname:
      return UrlComponent::kPathname;
    case State::kSearch:
      return UrlComponent::kSearch;
    case State::kHash:
      return UrlComponent::kHash;
    default:
      return std::nullopt;
  }
}

bool one_of(State s, std::initializer_list<State> states) {
  for (State t : states) {
    if (s == t) return true;
  }
  return false;
}

class ConstructorParser {
 public:
  explicit ConstructorParser(std::string_view input)
      : input_(to_code_points(input)), tokens_(tokenize(input_, TokenizePolicy::kLenient)) {}

  UrlPatternInit run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::kEnd) {
        // Reaching the end in kInit means no ":" ended a protocol. The text is reread from the
        // start as a hash, a search or a pathname, and earlier components stay unset: "/a?b" gives
        // pathname "/a" and search "b" but no hostname.
        if (state_ == State::kInit) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::kAuthority) {
          rewind_and_set(State::kHostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::kDone, 0);
        break;
      }
      // Delimiters inside braces belong to the group, so its tokens are passed over and cannot end
      // a component.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      step();
      token_index_ += token_increment_;
    }
    if (result_[UrlComponent::kHostname] && !result_[UrlComponent::kPort]) {
      result_[UrlComponent::kPort] = "";
    }
    return std::move(result_);
  }

 private:
  void step() {
    switch (state_) {
      case State::kInit:
        if (is_non_special_char(token_index_, ":")) rewind_and_set(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_non_special_char(token_index_, ":")) {
          // Must run before change_state(), which moves component_start_ off the protocol text.
          compute_protocol_matches_special_scheme();
          State next = State::kPathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next = State::kAuthority;
            skip = 3;
          } else if (protocol_is_special_) {
            next = State::kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case State::kAuthority:
        if (is_non_special_char(token_index_, "@")) {
          rewind_and_set(State::kUsername);
        } else if (is_non_special_char(token_index_, "/") || is_search_prefix() ||
                   is_hash_prefix()) {
          rewind_and_set(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_non_special_char(token_index_, ":")) {
          change_state(State::kPassword, 1);
        } else if (is_non_special_char(token_index_, "@")) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_non_special_char(token_index_, "@")) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        // Colons inside an IPv6 literal are not port separators: "[::1]:8080" gives hostname
        // "[::1]" and port "8080".
        if (is_non_special_char(token_index_, "[")) {
          ++ipv6_depth_;
        } else if (is_non_special_char(token_index_, "]")) {
          --ipv6_depth_;
        } else if (is_non_special_char(token_index_, ":") && ipv6_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_non_special_char(token_index_, "/")) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_non_special_char(token_index_, "/")) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
  }

  // Closes the current component and enters next, skip tokens further on. The text must be stored
  // first, since it is cut from component_start_ to token_index_ and both change below.
  void change_state(State next, std::size_t skip) {
    if (auto component = component_of(state_)) result_[*component] = component_string();
    if (state_ != State::kInit && next != State::kDone) {
      const bool before_host =
          one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername, State::kPassword});
      if (before_host &&
          one_of(next, {State::kPort, State::kPathname, State::kSearch, State::kHash}) &&
          !result_[UrlComponent::kHostname]) {
        result_[UrlComponent::kHostname] = "";
      }
      const bool before_path = before_host || one_of(state_, {State::kHostname, State::kPort});
      if (before_path && one_of(next, {State::kSearch, State::kHash}) &&
          !result_[UrlComponent::kPathname]) {
        result_[UrlComponent::kPathname] = protocol_is_special_ ? "/" : "";
      }
      if ((before_path || state_ == State::kPathname) && next == State::kHash &&
          !result_[UrlComponent::kSearch]) {
        result_[UrlComponent::kSearch] = "";
      }
    }
    state_ = next;
    token_index_ += skip;
    component_start_ = token_index_;
    // token_index_ already points at the next token to read, so run() must not add its usual 1.
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set(State state) {
    rewind();
    state_ = state;
  }

  // Clamps to the kEnd token, whose empty value matches no delimiter, so looking ahead near the
  // end finds nothing.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  bool is_non_special_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }
  bool next_is_authority_slashes() const {
    return is_non_special_char(token_index_ + 1, "/") && is_non_special_char(token_index_ + 2, "/");
  }
  // A bare "?" is a modifier when it follows a name, a regular expression, a closing brace or an
  // asterisk, and starts the search otherwise: "/a?b" splits, "/:id?b" does not. An escaped "\?"
  // splits as well.
  bool is_search_prefix() const {
    if (is_non_special_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::kName || previous == TokenType::kRegexp ||
             previous == TokenType::kClose || previous == TokenType::kAsterisk);
  }
  bool is_hash_prefix() const { return is_non_special_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::kOpen; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::kClose; }

  // Cuts the source text rather than joining token values, which lack the colon of a name, the
  // parentheses of an expression and the backslash of an escape. Token offsets count code points,
  // so they index input_.
  std::string component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return to_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  // The protocol may itself be a pattern, such as "http{s}?", so it is compiled and tested against
  // the special schemes instead of compared as text. An invalid one throws from here.
  void compute_protocol_matches_special_scheme() {
    const auto protocol =
        CompiledComponent::compile(component_string(), canonicalize_protocol, default_options());
    protocol_is_special_ = protocol->matches_special_scheme();
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  State state_ = State::kInit;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  long ipv6_depth_ = 0;
  bool protocol_is_special_ = false;
};

}  // namespace

UrlPatternInit parse_constructor_string(std::string_view input) {
  return ConstructorParser(input).run();
}

}  // namespace bc::urlpattern

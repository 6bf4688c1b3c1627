// Runs the public URL Pattern data set (tests/data/urlpatterntestdata.json) against our matcher.
// Every case of every kind runs, and every case must pass unless it is one of the few known
// failures named below, each with the reason; a known failure that starts passing fails too, so
// the list cannot go stale.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "core/json.hpp"
#include "url/url_pattern.hpp"
#include "url/web_url.hpp"

namespace bc {
namespace {

constexpr std::array<UrlComponent, kUrlComponentCount> kComponents = {
    UrlComponent::kProtocol, UrlComponent::kUsername, UrlComponent::kPassword,
    UrlComponent::kHostname, UrlComponent::kPort,     UrlComponent::kPathname,
    UrlComponent::kSearch,   UrlComponent::kHash};

// Components that, when a dictionary names one, make the later ones default to "*".
const std::map<std::string, std::vector<std::string>> kEarlier = {
    {"protocol", {}},
    {"username", {}},
    {"password", {}},
    {"hostname", {"protocol"}},
    {"port", {"protocol", "hostname"}},
    {"pathname", {"protocol", "hostname", "port"}},
    {"search", {"protocol", "hostname", "port", "pathname"}},
    {"hash", {"protocol", "hostname", "port", "pathname", "search"}}};

// A key missing from the dictionary leaves its component unset, which is not the same as setting
// it to "". The base URL is read separately because it is not one of the eight components.
UrlPatternInit init_from(const Json& dict) {
  UrlPatternInit init;
  for (UrlComponent c : kComponents) {
    auto it = dict.find(std::string(url_component_name(c)));
    if (it != dict.end()) init[c] = it->get<std::string>();
  }
  if (dict.contains("baseURL")) init.base_url = dict["baseURL"].get<std::string>();
  return init;
}

// Gives the label under which a case is tallied and has no effect on whether it passes. Options
// are looked for first, so a case with both a base URL and options counts as "options".
std::string kind_of(const Json& pattern) {
  if (pattern.empty()) return "init dictionary";
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    if (pattern[i].is_object()) return "options";
  }
  if (pattern.size() > 1) return "with base URL";
  return pattern[0].is_string() ? "constructor string" : "init dictionary";
}

// Builds the pattern the way the script binding would; nullopt stands for a rejected call.
std::optional<Result<UrlPattern>> build(const Json& pattern) {
  // A call without arguments is the same as one with an empty dictionary.
  if (pattern.empty()) return UrlPattern::compile(UrlPatternInit{});
  UrlPatternOptions options;
  std::optional<std::string> base;
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    if (pattern[i].is_object()) {
      options.ignore_case = pattern[i].value("ignoreCase", false);
    } else if (i == 1 && pattern[0].is_string()) {
      // A base URL is accepted only as the second argument and only after a constructor string; a
      // string after a dictionary, or in third place, makes the call a rejected one.
      base = pattern[i].get<std::string>();
    } else {
      return std::nullopt;  // no such overload
    }
  }
  if (pattern[0].is_string()) {
    // A third argument that is not an object was already turned away in the loop, so this catches
    // a string followed by two option objects.
    if (pattern.size() == 3 && pattern[1].is_object()) return std::nullopt;
    return UrlPattern::compile(pattern[0].get<std::string>(), base, options);
  }
  return UrlPattern::compile(init_from(pattern[0]), options);
}

// A baseURL inside the dictionary is preferred; otherwise a string in second place is the base.
// The result is empty when the case has neither.
std::optional<std::string> base_url_of(const Json& pattern) {
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
    return pattern[0]["baseURL"].get<std::string>();
  }
  if (pattern.size() > 1 && pattern[1].is_string()) return pattern[1].get<std::string>();
  return std::nullopt;
}

// Any name not tested for falls through to the fragment, so callers must keep username and
// password out. Parts the URL lacks become "".
std::string base_value(const weburl::Url& url, const std::string& component) {
  if (component == "protocol") return url.scheme;
  if (component == "hostname") return url.host.value_or("");
  if (component == "port") return url.port_text();
  if (component == "pathname") return url.path_text();
  if (component == "search") return url.query.value_or("");
  return url.fragment.value_or("");
}

bool listed(const Json& entry, const std::string& component) {
  if (!entry.contains("exactly_empty_components")) return false;
  for (const auto& c : entry["exactly_empty_components"]) {
    if (c == component) return true;
  }
  return false;
}

std::string expected_pattern(const Json& entry, const std::string& component) {
  const Json& obj = entry["expected_obj"];
  if (obj.contains(component) && !obj[component].get<std::string>().empty()) {
    return obj[component].get<std::string>();
  }
  // An empty pattern gives a null value here, so the dictionary checks below are skipped and the
  // wildcard is reached.
  const Json& first = entry["pattern"].empty() ? Json() : entry["pattern"][0];
  if (listed(entry, component)) return "";
  if (first.is_object() && first.contains(component) &&
      !first[component].get<std::string>().empty()) {
    return first[component].get<std::string>();
  }
  if (first.is_object()) {
    for (const auto& earlier : kEarlier.at(component)) {
      if (first.contains(earlier)) return "*";
    }
  }
  auto base = base_url_of(entry["pattern"]);
  // Credentials are not inherited from a base URL, so these two stay "*". A base that does not
  // parse also ends at the wildcard.
  if (base && component != "username" && component != "password") {
    if (auto url = weburl::parse(*base)) return base_value(*url, component);
  }
  return "*";
}

// Empty when the case passes, otherwise why it failed.
std::string run_case(const Json& entry) {
  const auto built = build(entry["pattern"]);
  const bool error_expected = entry.contains("expected_obj") && entry["expected_obj"] == "error";
  // A call with no matching overload and a pattern that fails to compile both count as the error a
  // case may expect.
  if (!built || !built->ok()) {
    if (error_expected) return "";
    return "compile failed: " + (built ? built->error() : std::string("rejected call"));
  }
  if (error_expected) return "compiled, expected an error";
  const UrlPattern& pattern = built->value();
  // Mismatches are collected instead of returned at the first one, so a failing case reports every
  // component that differs.
  std::ostringstream why;
  if (entry.contains("expected_obj")) {
    for (UrlComponent c : kComponents) {
      const std::string name(url_component_name(c));
      const std::string expected = expected_pattern(entry, name);
      if (pattern.pattern(c) != expected) {
        why << name << " pattern \"" << pattern.pattern(c) << "\", expected \"" << expected
            << "\"; ";
      }
    }
  }
  // Entries without inputs or an expected match test compilation only and end here.
  if (!entry.contains("inputs") || !entry.contains("expected_match")) return why.str();
  const Json& inputs = entry["inputs"];
  const Json& expected = entry["expected_match"];
  std::optional<UrlPatternResult> result;
  bool rejected = false;
  // No input at all is matched as an empty dictionary.
  if (inputs.empty()) {
    result = pattern.exec(UrlPatternInit{});
  } else if (inputs[0].is_string()) {
    result = inputs.size() > 1
                 ? pattern.exec(inputs[0].get<std::string>(), inputs[1].get<std::string>())
                 : pattern.exec(inputs[0].get<std::string>());
  } else if (inputs.size() > 1) {
    rejected = true;  // a dictionary input takes no separate base URL
  } else {
    result = pattern.exec(init_from(inputs[0]));
  }
  if (expected == "error") {
    // Only a refused call satisfies an expected error; an input that merely does not match is not
    // enough.
    if (!rejected) why << "match accepted, expected an error; ";
    return why.str();
  }
  if (expected.is_null()) {
    if (result) why << "matched, expected no match; ";
    return why.str();
  }
  if (!result) {
    why << "no match, expected a match; ";
    return why.str();
  }
  for (UrlComponent c : kComponents) {
    const std::string name(url_component_name(c));
    Json want = expected.contains(name) ? expected[name] : Json::object();
    // The data set leaves out components with nothing notable. Their input is then "", and the
    // groups are {"0": ""}, what a "*" wildcard captures from empty text. A component listed as
    // exactly empty has no wildcard and so no groups.
    if (!expected.contains(name)) {
      want["input"] = "";
      want["groups"] = listed(entry, name) ? Json::object() : Json{{"0", ""}};
    }
    const auto& got = (*result)[c];
    if (got.input != want["input"].get<std::string>()) {
      why << name << " input \"" << got.input << "\", expected " << want["input"] << "; ";
    }
    Json groups = Json::object();
    for (const auto& [group, value] : got.groups) {
      // A group that took no part in the match becomes null, which keeps it distinct from one that
      // matched the empty string.
      groups[group] = value ? Json(*value) : Json();
    }
    if (groups != want["groups"]) {
      why << name << " groups " << groups.dump() << ", expected " << want["groups"].dump() << "; ";
    }
  }
  return why.str();
}

// Cases that are known to fail, by their pattern as the data set writes it (compact JSON).
const std::map<std::string, std::string> kKnownFailures = {};

TEST(UrlPatternConformance, PublicDataSet) {
  const std::string path = std::string(BC_TEST_DATA_DIR) + "/urlpatterntestdata.json";
  std::ifstream file(path);
  ASSERT_TRUE(file) << "URL Pattern data set not found at " << path;
  std::stringstream text;
  text << file.rdbuf();
  auto data = parse_json(text.str());
  ASSERT_TRUE(data.ok()) << data.error();
  ASSERT_TRUE(data.value().is_array());
  // The whole file, not a truncated copy.
  ASSERT_EQ(data.value().size(), 336u);

  std::map<std::string, std::pair<int, int>> tally;  // kind -> (passed, total)
  std::map<std::string, bool> known_seen;            // known failure -> did it fail
  for (const Json& entry : data.value()) {
    const std::string kind = kind_of(entry["pattern"]);
    const std::string reason = run_case(entry);
    const std::string name = entry["pattern"].dump();
    // A reference into the map, so the counts below change the stored pair; a kind seen for the
    // first time starts at zero for both.
    auto& [passed, total] = tally[kind];
    ++total;
    if (reason.empty()) ++passed;
    if (kKnownFailures.contains(name)) {
      // Several entries may share one pattern with different inputs, so a single failure among
      // them is enough to keep the pattern on the list.
      known_seen[name] = known_seen[name] || !reason.empty();
      continue;
    }
    EXPECT_EQ(reason, "") << kind << " case " << name << " "
                          << entry.value("inputs", Json()).dump();
  }
  for (const auto& [name, why] : kKnownFailures) {
    // This check has to come before the next line, whose lookup with [] would insert the missing
    // name.
    EXPECT_TRUE(known_seen.contains(name)) << "known failure not in the data set: " << name;
    EXPECT_TRUE(known_seen[name]) << "known failure now passes, take it off the list: " << name;
  }
  for (const auto& [kind, counts] : tally) {
    std::cout << "[ summary  ] " << kind << ": " << counts.first << " of " << counts.second
              << " pass\n";
  }
}

}  // namespace
}  // namespace bc

#include <algorithm>

#include "bridge/access_control.hpp"
#include "bridge/caller_judge.hpp"
#include "url/origin.hpp"

namespace bc {

Origin classify_origin(std::string_view url, const OriginRules& rules) {
  // Compared as origins, the same way the transports compare a caller with its page, so a
  // page that one of them takes for the start page the other does too.
  const std::string origin = origin_of(url);
  if (origin.empty()) return Origin{false, std::string(url)};
  if (origin == kShellOrigin) return Origin{true, {}};
  if (rules.start_url && origin == origin_of(*rules.start_url)) return Origin{true, {}};
  const std::string scheme = origin.substr(0, origin.find(':'));
  if (std::find(rules.app_schemes.begin(), rules.app_schemes.end(), scheme) !=
      rules.app_schemes.end()) {
    return Origin{true, {}};
  }
  return Origin{false, std::string(url)};
}

}  // namespace bc

#include "bridge/reply_scripts.hpp"

namespace bc {

std::string joined_scripts(const std::vector<std::string>& scripts) {
  if (scripts.size() == 1) return scripts.front();
  std::size_t size = 0;
  for (const auto& script : scripts) size += script.size() + 32;
  std::string joined;
  joined.reserve(size);
  for (const auto& script : scripts) {
    // The line breaks end a line comment the script may close with.
    joined += "try {\n";
    joined += script;
    joined += "\n} catch (_) {}\n";
  }
  return joined;
}

}  // namespace bc

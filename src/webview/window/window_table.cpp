/*
 * Owns the window entries, keyed by label; a pointer or reference from here stays valid until that
 * entry is removed or replaced.
 */
#include "webview/window/window_table.hpp"

namespace bc {

WindowEntry* WindowTable::find(const std::string& label) {
  auto it = entries_.find(label);
  return it == entries_.end() ? nullptr : it->second.get();
}

WindowEntry& WindowTable::insert(std::unique_ptr<WindowEntry> entry) {
  // The label is read before the entry is moved away. An entry already under that label is
  // destroyed.
  auto& slot = entries_[entry->label];
  slot = std::move(entry);
  return *slot;
}

std::unique_ptr<WindowEntry> WindowTable::remove(const std::string& label) {
  auto it = entries_.find(label);
  if (it == entries_.end()) return nullptr;
  auto entry = std::move(it->second);
  entries_.erase(it);
  return entry;
}

std::vector<std::string> WindowTable::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, entry] : entries_) out.push_back(label);
  return out;
}

}  // namespace bc

// The process's window state table with its two locks, and the load, save, restore and
// tracking procedures that run against it.
//
// Lock rules: restore takes the restore lock, then the table lock. Move and resize tracking
// only try the restore lock (and do nothing while a restore runs), so they never wait on one.
// The table lock is never held across a window query, because a query made off the main thread
// waits for the main thread, whose listeners take the table lock.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/lifecycle.hpp"
#include "core/result.hpp"
#include "window_state/state_file.hpp"
#include "window_state/state_window.hpp"
#include "window_state/window_record.hpp"

namespace bc {

// The open window with that label, or null when none is open.
using WindowLookup = std::function<std::unique_ptr<StateWindow>(const std::string& label)>;

class StateStore {
 public:
  // Replaces the table with the file's content; a missing location or any fault in the file
  // gives an empty table.
  void load(const std::optional<StateFileLocation>& location);

  // Captures the flagged aspects of every open window that has a record, then writes the whole
  // table. The first failing capture ends the save before anything is written.
  Status save(const std::optional<StateFileLocation>& location, std::uint32_t flags,
              const WindowLookup& find_window);

  // Applies the label's saved record to the window; without a record (or with the default one)
  // records the window as it is now. Shows and focuses the window unless the record says it
  // was hidden. Stops at the first failing query or command.
  Status restore(const std::string& label, const StateWindow& window, std::uint32_t flags);

  // Gives a label the default record unless it has one.
  void insert_default_if_missing(const std::string& label);

  // Keeps the label's record current from its window's notifications (moves, resizes and the
  // close request); other events are ignored.
  void track(const std::string& label, const StateWindow& window, std::uint32_t flags,
             const WindowEvent& event);

  StateTable table() const;
  void replace_table(StateTable table);

 private:
  bool restore_running();
  bool has_record(const std::string& label) const;
  Status capture_into(const std::string& label, const StateWindow& window, std::uint32_t flags);
  void record_move(const std::string& label, const StateWindow& window, PhysicalPosition to);
  void record_resize(const std::string& label, const StateWindow& window, PhysicalSize to);

  mutable std::mutex table_mutex_;
  std::mutex restore_mutex_;
  // Serialises whole saves, so the file always ends up with the latest table written.
  std::mutex file_mutex_;
  StateTable table_;
};

}  // namespace bc

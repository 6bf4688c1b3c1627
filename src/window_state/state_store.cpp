/*
 * Keeps the in-memory table in step with the windows and the state file. Window events and
 * captures update records that already exist; restore and insert_default_if_missing are what add a
 * label, so a window without a record is not tracked. Methods that query windows copy what they
 * need under the table lock, release it, ask the window, then lock again and look the record up
 * afresh, because the table may have changed in between. Events that arrive during a restore are
 * dropped, so the moves it causes do not overwrite the table.
 */
#include "window_state/state_store.hpp"

#include <vector>

#include "window_state/capture.hpp"
#include "window_state/monitor_fit.hpp"
#include "window_state/state_format.hpp"

namespace bc {
namespace {

// Stops at the first failing command and leaves the earlier ones in effect. Visibility is not
// handled here; restore does that last.
Status apply_record(const WindowRecord& record, const StateWindow& window, std::uint32_t flags) {
  if (flags & StateFlags::DECORATIONS) {
    if (auto done = window.set_decorations(record.decorated); !done) return done;
  }
  // When the record fits no monitor the move is skipped without an error, and the window stays
  // where it is.
  if (flags & StateFlags::POSITION) {
    auto monitors = window.monitors();
    if (!monitors) return Error{monitors.error()};
    bool fits = false;
    for (const auto& monitor : *monitors) fits = fits || record_fits_monitor(record, monitor);
    // A maximized window returns to where it was before the maximize moved it.
    if (fits) {
      // With x, y at 0, 0, prev at 200, 150 and maximized set, the window goes to 200, 150 and is
      // maximized further down.
      const PhysicalPosition to = record.maximized ? PhysicalPosition{record.prev_x, record.prev_y}
                                                   : PhysicalPosition{record.x, record.y};
      if (auto done = window.set_position(to); !done) return done;
    }
  }
  if (flags & StateFlags::SIZE) {
    if (auto done = window.set_size({record.width, record.height}); !done) return done;
  }
  // Comes after position and size, so neither is sent to a window this function has just
  // maximized. A false value does nothing: a window already maximized is not restored down.
  if ((flags & StateFlags::MAXIMIZED) && record.maximized) {
    if (auto done = window.maximize(); !done) return done;
  }
  if (flags & StateFlags::FULLSCREEN) {
    if (auto done = window.set_fullscreen(record.fullscreen); !done) return done;
  }
  return ok_status();
}

// The window as it is now; unlike a capture this accepts a zero size and any window state.
Result<WindowRecord> record_of(const StateWindow& window, std::uint32_t flags) {
  // Aspects whose flag is off keep their defaults, and so do prev_x and prev_y.
  WindowRecord record;
  if (flags & StateFlags::SIZE) {
    auto size = window.inner_size();
    if (!size) return Error{size.error()};
    record.width = size->width;
    record.height = size->height;
  }
  if (flags & StateFlags::POSITION) {
    auto position = window.outer_position();
    if (!position) return Error{position.error()};
    record.x = position->x;
    record.y = position->y;
  }
  // Pairs each flag with its query and the field that takes the answer, so one loop covers the
  // four boolean states.
  const struct {
    std::uint32_t flag;
    Result<bool> (StateWindow::*query)() const;
    bool WindowRecord::*field;
  } states[] = {
      {StateFlags::MAXIMIZED, &StateWindow::is_maximized, &WindowRecord::maximized},
      {StateFlags::VISIBLE, &StateWindow::is_visible, &WindowRecord::visible},
      {StateFlags::DECORATIONS, &StateWindow::is_decorated, &WindowRecord::decorated},
      {StateFlags::FULLSCREEN, &StateWindow::is_fullscreen, &WindowRecord::fullscreen},
  };
  for (const auto& state : states) {
    if (!(flags & state.flag)) continue;
    auto answer = (window.*state.query)();
    if (!answer) return Error{answer.error()};
    record.*state.field = *answer;
  }
  return record;
}

}  // namespace

// The file is read before the table lock is taken, so a slow disk does not hold up listeners.
void StateStore::load(const std::optional<StateFileLocation>& location) {
  StateTable loaded;
  if (location) {
    if (auto read = read_state_file(location->path)) loaded = std::move(*read);
  }
  replace_table(std::move(loaded));
}

Status StateStore::save(const std::optional<StateFileLocation>& location, std::uint32_t flags,
                        const WindowLookup& find_window) {
  if (!location) return Error{"Couldn't find the configuration directory"};
  // Labels are copied so that the table lock is free during the window lookups and queries below.
  std::vector<std::string> labels;
  {
    std::lock_guard lock(table_mutex_);
    for (const auto& entry : table_) labels.push_back(entry.first);
  }
  for (const auto& label : labels) {
    auto window = find_window(label);
    // A label whose window is closed keeps its last record, which is still written.
    if (!window) continue;
    if (auto captured = capture_into(label, *window, flags); !captured) return captured;
  }
  // Taken before the table is serialized: if the lock covered only the write, a save holding older
  // text could write last and put back stale records.
  std::lock_guard file_lock(file_mutex_);
  std::string bytes;
  {
    std::lock_guard lock(table_mutex_);
    bytes = serialize_state_table(table_);
  }
  // The table lock is already released, so tracking can go on during the disk write.
  return write_state_file(*location, bytes);
}

Status StateStore::restore(const std::string& label, const StateWindow& window,
                           std::uint32_t flags) {
  std::lock_guard restore_lock(restore_mutex_);
  std::optional<WindowRecord> saved;
  {
    std::lock_guard lock(table_mutex_);
    // Copied out, since the reference could dangle once the lock is released.
    if (auto found = table_.find(label); found != table_.end()) saved = found->second;
  }
  bool show = true;
  if (saved && !saved->is_default()) {
    if (auto applied = apply_record(*saved, window, flags); !applied) return applied;
    show = saved->visible;
  } else {
    // Queried before the table lock is taken. show stays true on this branch whatever the query
    // says about visibility.
    auto current = record_of(window, flags);
    if (!current) return Error{current.error()};
    std::lock_guard lock(table_mutex_);
    auto& stored = table_[label];
    // Checked again because the record may have been filled in while the window was being queried;
    // such a record is kept.
    if (stored.is_default()) stored = *current;
  }
  // A hidden record leaves the window as its creation left it: never hidden here.
  if ((flags & StateFlags::VISIBLE) && show) {
    if (auto shown = window.show(); !shown) return shown;
    if (auto focused = window.set_focus(); !focused) return focused;
  }
  return ok_status();
}

// Also covers a restore that failed before storing anything: without a record, later events and
// saves would pass over the window.
void StateStore::insert_default_if_missing(const std::string& label) {
  std::lock_guard lock(table_mutex_);
  table_.try_emplace(label);
}

// Moves and resizes obey the flags, whereas a close request captures every aspect, as the last
// chance to query the window. A failure there is dropped, since an event has no one to report to.
void StateStore::track(const std::string& label, const StateWindow& window, std::uint32_t flags,
                       const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::kMoved:
      if ((flags & StateFlags::POSITION) && !restore_running()) {
        record_move(label, window, event.position);
      }
      break;
    case WindowEvent::Kind::kResized:
      if ((flags & StateFlags::SIZE) && !restore_running()) {
        record_resize(label, window, event.size);
      }
      break;
    case WindowEvent::Kind::kCloseRequested:
      if (has_record(label)) (void)capture_into(label, window, StateFlags::ALL);
      break;
    default:
      break;
  }
}

StateTable StateStore::table() const {
  std::lock_guard lock(table_mutex_);
  return table_;
}

void StateStore::replace_table(StateTable table) {
  std::lock_guard lock(table_mutex_);
  table_ = std::move(table);
}

// The lock is released at once, so the answer describes only this moment and does not keep a later
// restore from starting.
bool StateStore::restore_running() {
  if (!restore_mutex_.try_lock()) return true;
  restore_mutex_.unlock();
  return false;
}

bool StateStore::has_record(const std::string& label) const {
  std::lock_guard lock(table_mutex_);
  return table_.contains(label);
}

// A record that vanished during the query is not an error: there is nothing left to update, and a
// save goes on to the next label.
Status StateStore::capture_into(const std::string& label, const StateWindow& window,
                                std::uint32_t flags) {
  const CapturedState captured = query_window_state(window, flags);
  std::lock_guard lock(table_mutex_);
  auto found = table_.find(label);
  if (found == table_.end()) return ok_status();
  return merge_captured_state(found->second, captured);
}

void StateStore::record_move(const std::string& label, const StateWindow& window,
                             PhysicalPosition to) {
  // Moves are recorded while maximized too: that is what keeps the pre-maximize position in
  // "prev_x"/"prev_y". A minimized window's reported position is meaningless.
  auto minimized = window.is_minimized();
  // A failed query counts as not minimized, so the move is still recorded.
  if (minimized.ok() && *minimized) return;
  std::lock_guard lock(table_mutex_);
  auto found = table_.find(label);
  if (found == table_.end()) return;
  WindowRecord& record = found->second;
  // The desktop also reports notifications that leave the window where it was (a maximize
  // brings several, and so does every resize). Only a real move shifts the previous position;
  // otherwise the place from before a maximize would be overwritten by the maximized one.
  if (record.x == to.x && record.y == to.y) return;
  // The old position must be saved before it is overwritten: from 100, 80 a maximize to 0, 0
  // leaves prev at 100, 80, which apply_record later uses.
  record.prev_x = record.x;
  record.prev_y = record.y;
  record.x = to.x;
  record.y = to.y;
}

// Sizes reported while maximized or minimized are ignored, so a window of 800 by 600 that is
// maximized keeps 800 by 600 here. A failed query counts as neither state.
void StateStore::record_resize(const std::string& label, const StateWindow& window,
                               PhysicalSize to) {
  auto maximized = window.is_maximized();
  auto minimized = window.is_minimized();
  if ((maximized.ok() && *maximized) || (minimized.ok() && *minimized)) return;
  std::lock_guard lock(table_mutex_);
  auto found = table_.find(label);
  if (found == table_.end()) return;
  found->second.width = to.width;
  found->second.height = to.height;
}

}  // namespace bc

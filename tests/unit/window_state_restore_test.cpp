/*
 * Checks how saved window records are applied to a window, updated from its events and written out
 * again. A fake window answers queries from plain fields and logs every call, so tests can compare
 * the exact order of commands and make one chosen call fail. The store holds the records by label:
 * restore reads one and commands the window, track changes one on a move, resize or close request,
 * and save captures the open windows before writing the table. Records are compared whole where
 * possible, so an unintended change to another field also fails a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "window_state/monitor_fit.hpp"
#include "window_state/state_store.hpp"

namespace bc {
namespace {

// A window whose state is plain fields. Commands are logged (and change the fields the way a
// window would); any query or command named in `fail` fails, and every query when it is "*".
class FakeWindow : public StateWindow {
 public:
  PhysicalSize size{1024, 768};
  PhysicalPosition position{40, 50};
  bool maximized = false;
  bool minimized = false;
  bool visible = false;
  bool decorated = false;
  bool fullscreen = false;
  std::vector<MonitorInfo> monitor_list = {{0, 0, 1920, 1080, 1}};
  // Holds a name without arguments, such as "set_size". The "*" value matches queries only, so
  // commands still succeed under it.
  std::string fail;
  std::function<void()> during_commands;  // runs inside every command
  // Mutable because the interface declares queries and commands const, and both have to append
  // here.
  mutable std::vector<std::string> log;

  Result<PhysicalSize> inner_size() const override { return query("inner_size", size); }
  Result<PhysicalPosition> outer_position() const override {
    return query("outer_position", position);
  }
  Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
  Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
  Result<bool> is_visible() const override { return query("is_visible", visible); }
  Result<bool> is_decorated() const override { return query("is_decorated", decorated); }
  Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
  Result<std::vector<MonitorInfo>> monitors() const override {
    return query("monitors", monitor_list);
  }

  Status set_decorations(bool on) const override {
    return command("set_decorations " + std::string(on ? "true" : "false"));
  }
  Status set_position(PhysicalPosition to) const override {
    return command("set_position " + std::to_string(to.x) + "," + std::to_string(to.y));
  }
  Status set_size(PhysicalSize to) const override {
    return command("set_size " + std::to_string(to.width) + "x" + std::to_string(to.height));
  }
  Status maximize() const override { return command("maximize"); }
  Status set_fullscreen(bool on) const override {
    return command("set_fullscreen " + std::string(on ? "true" : "false"));
  }
  Status show() const override { return command("show"); }
  Status set_focus() const override { return command("set_focus"); }

  // Queries are logged with a leading question mark and commands without one. That lets one log
  // keep the overall order while queries() and commands() split it.
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const auto& entry : log) {
      if (entry.front() == '?') out.push_back(entry.substr(1));
    }
    return out;
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& entry : log) {
      if (entry.front() != '?') out.push_back(entry);
    }
    return out;
  }

 private:
  // The query is logged before the failure test, so a failed query still shows up in queries().
  template <typename T>
  Result<T> query(const std::string& name, const T& value) const {
    log.push_back("?" + name);
    if (fail == name || fail == "*") return Error{name + " failed"};
    return value;
  }
  // The hook runs first, then the failure test, and only a command that succeeds is logged, so
  // commands() lists what took effect. The fields are left as they are: after a "maximize",
  // is_maximized still answers with what the test set.
  Status command(const std::string& text) const {
    if (during_commands) during_commands();
    // The name is the text up to the first space: "set_size 800x600" matches "set_size". A command
    // without arguments has no space, and substr then takes the whole text.
    if (fail == text.substr(0, text.find(' '))) return Error{text + " failed"};
    log.push_back(text);
    return ok_status();
  }
};

using Commands = std::vector<std::string>;
constexpr std::uint32_t kAll = StateFlags::ALL;

WindowEvent event_of(WindowEvent::Kind kind) {
  // Value-initialised, so the members that a kind does not use start from their defaults.
  WindowEvent event{};
  event.kind = kind;
  return event;
}

WindowEvent moved(std::int32_t x, std::int32_t y) {
  WindowEvent event = event_of(WindowEvent::Kind::kMoved);
  event.position = {x, y};
  return event;
}

WindowEvent resized(std::uint32_t width, std::uint32_t height) {
  WindowEvent event = event_of(WindowEvent::Kind::kResized);
  event.size = {width, height};
  return event;
}

const WindowEvent kCloseRequested = event_of(WindowEvent::Kind::kCloseRequested);

// A normal window record: 800x600 at (100, 200), previously at (90, 190).
WindowRecord saved_record() {
  return WindowRecord{800, 600, 100, 200, 90, 190, false, true, true, false};
}

// A record fits a monitor when at least one of its corners lies inside; overlap alone is not
// enough. At x -500 and y -400, a size of 501 x 401 puts the far corner at (1, 1), which is
// inside, while 499 x 400 puts it at (-1, 0), which is outside. The window of 2000 x 1200 covers
// the whole screen, yet its corners at -10, 1990 and 1190 all miss it.
TEST(WindowStateMonitorFit, CornersDecideAndFarEdgesAreExclusive) {
  struct Case {
    const char* name;
    WindowRecord record;
    MonitorInfo monitor;
    bool fits;
  };
  // Only the geometry is set, because the other fields have no part in the fit.
  const auto at = [](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    WindowRecord record;
    record.x = x;
    record.y = y;
    record.width = w;
    record.height = h;
    return record;
  };
  // Position and size are both multiplied by the scale. At scale 2 a 1920 x 1080 monitor reaches
  // to 3840 x 2160, so (3000, 1500) is inside, and an origin of 1920 becomes 3840, which leaves a
  // window at 1000 outside. In the wrapping case INT32_MAX - 99 + 200 becomes INT32_MIN + 100,
  // which lies within the 1000 pixels that start at INT32_MIN.
  const MonitorInfo screen{0, 0, 1920, 1080, 1};
  const std::vector<Case> cases = {
      {"inside", at(100, 100, 800, 600), screen, true},
      {"only the bottom-right corner overlaps", at(-500, -400, 501, 401), screen, true},
      {"bottom-right corner just outside", at(-500, -400, 499, 400), screen, false},
      {"top-left corner exactly on the right edge", at(1920, 0, 100, 100), screen, false},
      {"top-left corner exactly on the bottom edge", at(0, 1080, 100, 100), screen, false},
      {"last pixel inside", at(1919, 1079, 100, 100), screen, true},
      {"larger than the monitor, every corner outside", at(-10, -10, 2000, 1200), screen, false},
      {"left of a second monitor at negative x", at(-1000, 100, 200, 200),
       MonitorInfo{-1280, 0, 1280, 1024, 1}, true},
      {"scale doubles the monitor", at(3000, 1500, 100, 100), MonitorInfo{0, 0, 1920, 1080, 2},
       true},
      {"scale applies to the origin too", at(1000, 10, 100, 100),
       MonitorInfo{1920, 0, 1920, 1080, 2}, false},
      {"corner sums wrap in 32 bits", at(INT32_MAX - 99, 10, 200, 100),
       MonitorInfo{INT32_MIN, 0, 1000, 1000, 1}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_fits_monitor(c.record, c.monitor), c.fits) << c.name;
  }
}

// The order is part of the contract: decorations, position, size, fullscreen, then show and focus,
// so the window appears only once its state is set. Restoring does not alter the stored record.
TEST(WindowStateRestore, AppliesASavedRecordInOrder) {
  StateStore store;
  WindowRecord record = saved_record();
  record.decorated = false;
  record.fullscreen = true;
  store.replace_table({{"main", record}});
  FakeWindow window;
  ASSERT_TRUE(store.restore("main", window, kAll).ok());
  EXPECT_EQ(window.commands(),
            (Commands{"set_decorations false", "set_position 100,200", "set_size 800x600",
                      "set_fullscreen true", "show", "set_focus"}));
  EXPECT_EQ(store.table().at("main"), record);
}

TEST(WindowStateRestore, MaximizedRecordReturnsToThePositionBeforeTheMaximize) {
  StateStore store;
  WindowRecord record = saved_record();
  record.maximized = true;
  record.x = -5000;  // where the maximize put it; the monitor test still uses it
  record.y = 0;
  // The width brings the right edge to -5000 + 5100 = 100, inside the monitor at y 0. With the
  // usual 800 the record would be off every monitor and no position would be set at all.
  record.width = 5100;
  store.replace_table({{"main", record}});
  FakeWindow window;
  ASSERT_TRUE(store.restore("main", window, kAll).ok());
  EXPECT_EQ(window.commands(),
            (Commands{"set_decorations true", "set_position 90,190", "set_size 5100x600",
                      "maximize", "set_fullscreen false", "show", "set_focus"}));
}

// The monitors cover x from 0 up to 3200, so a window at 5000 touches neither. Only set_position
// is left out; the size and the remaining state still apply.
TEST(WindowStateRestore, RecordOffEveryMonitorKeepsThePositionButAppliesTheRest) {
  StateStore store;
  WindowRecord record = saved_record();
  record.x = 5000;
  store.replace_table({{"main", record}});
  FakeWindow window;
  window.monitor_list.push_back({1920, 0, 1280, 1024, 1});
  ASSERT_TRUE(store.restore("main", window, kAll).ok());
  EXPECT_EQ(window.commands(), (Commands{"set_decorations true", "set_size 800x600",
                                         "set_fullscreen false", "show", "set_focus"}));
}

// A hidden record leaves out show and set_focus, and no hide command takes their place.
TEST(WindowStateRestore, HiddenRecordIsNeitherShownNorHidden) {
  StateStore store;
  WindowRecord record = saved_record();
  record.visible = false;
  store.replace_table({{"main", record}});
  FakeWindow window;
  ASSERT_TRUE(store.restore("main", window, kAll).ok());
  EXPECT_EQ(window.commands(), (Commands{"set_decorations true", "set_position 100,200",
                                         "set_size 800x600", "set_fullscreen false"}));
}

// A stored default record is treated like a missing one: the window's current state becomes the
// record and no geometry is sent to the window. It is still shown and focused, although the record
// keeps the visible value of false that was read from it. The previous position stays 0, 0 because
// no query supplies it.
TEST(WindowStateRestore, NoRecordOrADefaultOneRecordsTheWindowAsItIs) {
  for (bool stored_default : {false, true}) {
    StateStore store;
    if (stored_default) store.replace_table({{"main", WindowRecord{}}});
    FakeWindow window;
    window.size = {0, 0};  // accepted here, unlike in a capture
    window.position = {-7, 8};
    window.decorated = false;
    window.visible = false;
    ASSERT_TRUE(store.restore("main", window, kAll).ok());
    EXPECT_EQ(window.commands(), (Commands{"show", "set_focus"}));
    EXPECT_EQ(store.table().at("main"),
              (WindowRecord{0, 0, -7, 8, 0, 0, false, false, false, false}));
  }
}

TEST(WindowStateRestore, FlagsChooseWhatIsApplied) {
  StateStore store;
  WindowRecord record = saved_record();
  record.maximized = true;
  store.replace_table({{"main", record}});
  FakeWindow window;
  ASSERT_TRUE(store.restore("main", window, StateFlags::SIZE | StateFlags::MAXIMIZED).ok());
  EXPECT_EQ(window.commands(), (Commands{"set_size 800x600", "maximize"}));
  // The monitors are needed only to judge a position, so without the POSITION flag not even that
  // query is made.
  EXPECT_TRUE(window.queries().empty());
}

// There is no rollback: the decorations and position set before the failing size stay on the
// window, and the error of the failing command is passed on.
TEST(WindowStateRestore, StopsAtTheFirstFailureAndKeepsWhatWasApplied) {
  StateStore store;
  store.replace_table({{"main", saved_record()}});
  FakeWindow window;
  window.fail = "set_size";
  auto restored = store.restore("main", window, kAll);
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), "set_size 800x600 failed");
  EXPECT_EQ(window.commands(), (Commands{"set_decorations true", "set_position 100,200"}));

  FakeWindow no_monitors;
  no_monitors.fail = "monitors";
  EXPECT_FALSE(store.restore("main", no_monitors, kAll).ok());
  // The monitor query comes after the decorations and before the position, so a failure there
  // leaves just the first command applied.
  EXPECT_EQ(no_monitors.commands(), (Commands{"set_decorations true"}));

  // Recording a new window fails before anything is stored.
  FakeWindow fresh;
  fresh.fail = "is_visible";
  EXPECT_FALSE(store.restore("new", fresh, kAll).ok());
  EXPECT_FALSE(store.table().contains("new"));
}

TEST(WindowStateCapture, CloseRequestRecordsTheWindow) {
  StateStore store;
  store.replace_table({{"main", saved_record()}});
  FakeWindow window;
  window.size = {640, 480};
  window.position = {7, 9};
  window.fullscreen = true;
  // A close request captures the live window through queries, as the event itself carries no
  // geometry.
  store.track("main", window, kAll, kCloseRequested);
  // prev_x/prev_y belong to move tracking and are never touched by a capture.
  EXPECT_EQ(store.table().at("main"),
            (WindowRecord{640, 480, 7, 9, 90, 190, false, false, false, true}));
}

// Size and position are skipped while the window is minimized or maximized, since they would
// describe that temporary place. The flags are still captured: visible turns from true to false,
// which shows that the capture ran and did not simply give up.
TEST(WindowStateCapture, MinimizedOrMaximizedWindowKeepsItsEarlierGeometry) {
  for (bool minimized : {true, false}) {
    StateStore store;
    store.replace_table({{"main", saved_record()}});
    FakeWindow window;
    window.minimized = minimized;
    window.maximized = !minimized;
    window.size = {10, 10};
    window.position = {-32000, -32000};
    store.track("main", window, kAll, kCloseRequested);
    const WindowRecord record = store.table().at("main");
    EXPECT_EQ(record.width, 800u);
    EXPECT_EQ(record.x, 100);
    EXPECT_EQ(record.maximized, !minimized);
    EXPECT_FALSE(record.visible);
  }
}

TEST(WindowStateCapture, ZeroSizeAndFailedQueriesLeaveFieldsAlone) {
  StateStore store;
  store.replace_table({{"main", saved_record()}});
  FakeWindow window;
  // One zero dimension is enough to reject the size, so the width stays 800 although the height is
  // valid. The position is judged separately and is stored.
  window.size = {0, 600};
  window.position = {1, 2};
  store.track("main", window, kAll, kCloseRequested);
  EXPECT_EQ(store.table().at("main").width, 800u);
  EXPECT_EQ(store.table().at("main").x, 1);

  // A failing query keeps the fields set before it.
  store.replace_table({{"main", saved_record()}});
  // The expected record shows the order of a capture: fullscreen is already updated when the
  // decorated query fails, while visible and the position still hold their old values. A close
  // request has no way to report the failure, so the partial update stays.
  window.fail = "is_decorated";
  window.fullscreen = true;
  store.track("main", window, kAll, kCloseRequested);
  EXPECT_EQ(store.table().at("main"),
            (WindowRecord{800, 600, 100, 200, 90, 190, false, true, true, true}));
}

// A move first copies the stored position to prev_x and prev_y, then stores the new one. From
// (100, 200), the move to (300, 400) leaves (100, 200) as the previous place, and the move to (0,
// 0) after it leaves (300, 400).
TEST(WindowStateTracking, MovesShiftThePreviousPosition) {
  StateStore store;
  store.replace_table({{"main", saved_record()}});
  FakeWindow window;
  store.track("main", window, kAll, moved(300, 400));
  EXPECT_EQ(store.table().at("main").prev_x, 100);
  EXPECT_EQ(store.table().at("main").prev_y, 200);
  EXPECT_EQ(store.table().at("main").x, 300);
  EXPECT_EQ(store.table().at("main").y, 400);

  // A maximize moves the window; the move before it survives in prev_x/prev_y.
  window.maximized = true;
  store.track("main", window, kAll, moved(0, 0));
  EXPECT_EQ(store.table().at("main").prev_x, 300);
  EXPECT_EQ(store.table().at("main").x, 0);

  // The desktop repeats notifications at the maximized place; they are not moves, so the
  // place from before the maximize stays.
  store.track("main", window, kAll, moved(0, 0));
  EXPECT_EQ(store.table().at("main").prev_x, 300);
  EXPECT_EQ(store.table().at("main").prev_y, 400);

  // The place reported for a minimized window is not one to return to, so the move is dropped.
  window.minimized = true;
  store.track("main", window, kAll, moved(-32000, -32000));
  EXPECT_EQ(store.table().at("main").x, 0);

  // A failed minimized query counts as not minimized.
  window.fail = "is_minimized";
  store.track("main", window, kAll, moved(5, 6));
  EXPECT_EQ(store.table().at("main").x, 5);

  // The first call lacks the POSITION flag and the second names a label without a record. Neither
  // changes anything, and tracking does not create a record.
  store.track("main", window, kAll & ~StateFlags::POSITION, moved(9, 9));
  store.track("other", window, kAll, moved(9, 9));
  EXPECT_EQ(store.table().at("main").x, 5);
  EXPECT_FALSE(store.table().contains("other"));
}

// A resize is stored only when the window is neither maximized nor minimized, so the saved size
// stays the one to go back to. Unlike a capture on close, this path accepts a zero size.
TEST(WindowStateTracking, ResizesOnlyCountInTheNormalState) {
  StateStore store;
  store.replace_table({{"main", saved_record()}});
  FakeWindow window;
  window.maximized = true;
  store.track("main", window, kAll, resized(1920, 1080));
  window.maximized = false;
  window.minimized = true;
  store.track("main", window, kAll, resized(1, 1));
  EXPECT_EQ(store.table().at("main").width, 800u);

  window.minimized = false;
  store.track("main", window, kAll, resized(0, 0));  // not filtered here
  EXPECT_EQ(store.table().at("main").width, 0u);
  EXPECT_EQ(store.table().at("main").height, 0u);

  window.maximized = true;
  // The maximized field is true, but a query that cannot be answered is read as false, so the size
  // is taken.
  window.fail = "is_maximized";  // counts as not maximized
  store.track("main", window, kAll, resized(640, 480));
  EXPECT_EQ(store.table().at("main").width, 640u);
}

TEST(WindowStateTracking, NothingIsTrackedWhileARestoreRuns) {
  StateStore store;
  store.replace_table({{"main", saved_record()}});
  FakeWindow window;
  // Window notifications arrive on another thread while the restore applies the record.
  window.during_commands = [&] {
    // The join makes the restore wait, inside its own command, until both events are handled.
    // Tracking must therefore drop events during a restore: if it waited for the restore to end,
    // the two threads would block each other for good.
    std::thread([&] {
      store.track("main", window, kAll, moved(1, 2));
      store.track("main", window, kAll, resized(3, 4));
    }).join();
  };
  ASSERT_TRUE(store.restore("main", window, kAll).ok());
  EXPECT_EQ(store.table().at("main"), saved_record());

  // The same two events are now stored, which shows that tracking resumes when the restore
  // returns. The previous position becomes (100, 200), the place that was restored.
  window.during_commands = nullptr;
  store.track("main", window, kAll, moved(1, 2));
  store.track("main", window, kAll, resized(3, 4));
  EXPECT_EQ(store.table().at("main"),
            (WindowRecord{3, 4, 1, 2, 100, 200, false, true, true, false}));
}

// Each label in the table is looked up, and only those with an open window are captured. A label
// without one keeps its record and is still written.
TEST(WindowStateSave, CapturesOpenWindowsThenWritesTheWholeTable) {
  char pattern[] = "/tmp/window-state-save.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  const StateFileLocation location{root + "/app", root + "/app/state.json"};
  StateStore store;
  store.replace_table({{"main", saved_record()}, {"closed", saved_record()}});
  FakeWindow window;
  window.size = {500, 400};
  std::vector<std::string> asked;
  const WindowLookup open_windows = [&](const std::string& label) {
    asked.push_back(label);
    // Each lookup hands over a fresh copy of `window`, so changes made to it between saves reach
    // the next one. The calls are logged in the copy and not in `window`.
    return label == "main" ? std::make_unique<FakeWindow>(window) : nullptr;
  };

  ASSERT_TRUE(store.save(location, kAll, open_windows).ok());
  // The lookups follow label order, not the order in which the records were given above.
  EXPECT_EQ(asked, (std::vector<std::string>{"closed", "main"}));
  EXPECT_EQ(store.table().at("main").width, 500u);
  EXPECT_EQ(store.table().at("closed"), saved_record());
  auto on_disk = read_state_file(location.path);
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(*on_disk, store.table());

  // A failing capture ends the save before anything is written.
  window.size = {1, 1};
  window.fail = "outer_position";
  auto failed = store.save(location, kAll, open_windows);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "outer_position failed");
  // The size was captured before the position query failed, so the table already holds a width of
  // 1 while the file still has 500. The next save brings that 1 to the file.
  EXPECT_EQ(read_state_file(location.path)->at("main").width, 500u);

  // Flags 0 rewrite the table as it is, without a single query.
  window.fail = "*";
  // Every query would fail now, so a successful save proves that none was made.
  EXPECT_TRUE(store.save(location, 0, open_windows).ok());
  EXPECT_EQ(read_state_file(location.path)->at("main").width, 1u);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace bc

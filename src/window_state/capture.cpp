/*
 * Copies a window's live state into its saved record in two steps. query_window_state asks the
 * window for the flagged aspects, and merge_captured_state writes the answers that are present
 * into the record. The first query that fails ends the gathering; its message travels with the
 * earlier answers, so the merge still applies those before it returns the error.
 */
#include "window_state/capture.hpp"

namespace bc {

CapturedState query_window_state(const StateWindow& window, std::uint32_t flags) {
  CapturedState out;
  const auto fail = [&out](const std::string& message) {
    out.error = message;
    return out;
  };
  bool maximized = false;
  // Size and position need this answer as well, because `normal` below depends on it.
  if (flags & (StateFlags::MAXIMIZED | StateFlags::SIZE | StateFlags::POSITION)) {
    auto answer = window.is_maximized();
    if (!answer) return fail(answer.error());
    maximized = *answer;
  }
  bool minimized = false;
  if (flags & (StateFlags::SIZE | StateFlags::POSITION)) {
    auto answer = window.is_minimized();
    if (!answer) return fail(answer.error());
    minimized = *answer;
  }
  // The query may have run only for size or position; without its own flag the answer stays out,
  // and the merge leaves the record's value.
  if (flags & StateFlags::MAXIMIZED) out.maximized = maximized;
  if (flags & StateFlags::FULLSCREEN) {
    auto answer = window.is_fullscreen();
    if (!answer) return fail(answer.error());
    out.fullscreen = *answer;
  }
  if (flags & StateFlags::DECORATIONS) {
    auto answer = window.is_decorated();
    if (!answer) return fail(answer.error());
    out.decorated = *answer;
  }
  if (flags & StateFlags::VISIBLE) {
    auto answer = window.is_visible();
    if (!answer) return fail(answer.error());
    out.visible = *answer;
  }
  const bool normal = !maximized && !minimized;
  if ((flags & StateFlags::SIZE) && normal) {
    auto answer = window.inner_size();
    if (!answer) return fail(answer.error());
    // Both sides must be positive: 0 x 600 is dropped whole, so the record keeps its old width and
    // height.
    if (answer->width > 0 && answer->height > 0) out.size = *answer;
  }
  if ((flags & StateFlags::POSITION) && normal) {
    auto answer = window.outer_position();
    if (!answer) return fail(answer.error());
    out.position = *answer;
  }
  return out;
}

Status merge_captured_state(WindowRecord& record, const CapturedState& captured) {
  if (captured.maximized) record.maximized = *captured.maximized;
  if (captured.fullscreen) record.fullscreen = *captured.fullscreen;
  if (captured.decorated) record.decorated = *captured.decorated;
  if (captured.visible) record.visible = *captured.visible;
  if (captured.size) {
    record.width = captured.size->width;
    record.height = captured.size->height;
  }
  if (captured.position) {
    record.x = captured.position->x;
    record.y = captured.position->y;
  }
  if (captured.error) return Error{*captured.error};
  return ok_status();
}

}  // namespace bc

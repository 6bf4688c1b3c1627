/*
 * Keeps one list of page listeners and turns an event into script calls in the web views that
 * asked for it. A listen command adds an entry and unlisten removes it by id; emit, reached by a
 * page's command or called directly, picks entries by window and event name. The list and the id
 * counter share one mutex, which is released before any script is evaluated. Entries also go when
 * a page starts loading, when their window is forgotten or when the whole list is cleared.
 */
#include "app/event_plugin.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "bc/page_scripts.hpp"
#include "bridge/invoke.hpp"
#include "bridge/script_assembly.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "webview/app_context.hpp"

namespace bc {
namespace {

// Names of events are part of what pages address, so keep them to a plain alphabet.
bool valid_event_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Result<std::string> event_argument(const Invocation& call) {
  auto event = call.required_string("event");
  if (!event) return event;
  if (!valid_event_name(*event)) {
    return Error{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
  }
  return event;
}

}  // namespace

std::string EventPlugin::page_script() const {
  return std::string(event_plugin_script());
}

bool EventPlugin::handle(AppContext& app, Invocation& call) {
  if (call.command == "listen") {
    auto event = event_argument(call);
    // fail() answers the call, then the comma operator yields true: the command was recognised
    // here, even though it failed.
    if (!event) return call.responder.fail(event.error()), true;
    auto handler = call.optional_u32("handler");
    if (!handler) return call.responder.fail(handler.error()), true;
    // The result has two layers: the outer one carries an error, the inner optional is empty when
    // the key is absent. Hence the double dereference below.
    if (!*handler) return call.responder.fail("command listen missing required key handler"), true;
    std::uint32_t id;
    {
      std::lock_guard lock(mutex_);
      id = next_id_++;
      listeners_.push_back({call.window_label, call.webview_label, *event, id});
    }
    app.evaluate_script(
        call.webview_label,
        render_script(scripts::kEventListen,
                      {{"event", *event}, {"eventId", id}, {"handlerId", **handler}}));
    call.responder.ok(id);
    return true;
  }
  if (call.command == "unlisten") {
    auto event = event_argument(call);
    if (!event) return call.responder.fail(event.error()), true;
    auto id = call.optional_u32("eventId");
    if (!id) return call.responder.fail(id.error()), true;
    if (!*id) return call.responder.fail("command unlisten missing required key eventId"), true;
    {
      std::lock_guard lock(mutex_);
      // All three fields must match, so a page can't remove another web view's listener by
      // guessing its id. When nothing matches, the call still succeeds.
      std::erase_if(listeners_, [&](const Listener& l) {
        return l.id == **id && l.event == *event && l.webview_label == call.webview_label;
      });
    }
    call.responder.ok(nullptr);
    return true;
  }
  if (call.command == "emit") {
    auto event = event_argument(call);
    if (!event) return call.responder.fail(event.error()), true;
    // Stays null when the body is not a JSON object or has no "payload" key; the event is
    // delivered all the same.
    Json payload;
    if (const auto* body = std::get_if<Json>(&call.body); body && body->is_object()) {
      payload = body->value("payload", Json());
    }
    // Only the labels are gathered under the lock. emit() takes the same non-recursive mutex, so
    // calling it inside this block would deadlock.
    std::vector<std::string> windows;
    {
      std::lock_guard lock(mutex_);
      for (const auto& l : listeners_) {
        if (l.event == *event) windows.push_back(l.window_label);
      }
    }
    // unique() drops only neighbouring duplicates, so the sort must come first. Without this step
    // a window with three listeners would be emitted to three times, each time reaching all three.
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
    for (const auto& window : windows) emit(app, window, *event, payload);
    call.responder.ok(nullptr);
    return true;
  }
  return false;
}

bool EventPlugin::has_listener(const std::string& window_label, const std::string& event) {
  std::lock_guard lock(mutex_);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.window_label == window_label && l.event == event;
  });
}

void EventPlugin::emit(AppContext& app, const std::string& window_label, const std::string& event,
                       const Json& payload) {
  // One script per web view carries all its ids: listeners 1 and 4 in one view and 2 in another
  // make two scripts, with [1,4] and [2].
  std::map<std::string, std::vector<std::uint32_t>> ids_by_webview;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.window_label == window_label && l.event == event) {
        ids_by_webview[l.webview_label].push_back(l.id);
      }
    }
  }
  const std::string data = dump_json(Json{{"event", event}, {"payload", payload}});
  for (const auto& [webview, ids] : ids_by_webview) {
    app.evaluate_script(webview, "window.__internal_unstable_listeners_function_id__(" + data +
                                     ", " + dump_json(Json(ids)) + ");");
  }
}

void EventPlugin::page_load(const std::string& webview_label, PageLoad load,
                            const std::string& /*url*/) {
  // Later stages of a load must not clear the list, or listeners the new page has already
  // registered would be lost.
  if (load != PageLoad::kStarted) return;
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

void EventPlugin::forget_window(const std::string& window_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.window_label == window_label; });
}

// The id counter is not reset, so an id a page still holds from before does not soon name a new
// listener.
void EventPlugin::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

}  // namespace bc

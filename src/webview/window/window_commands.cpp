/*
 * Answers a page's window commands by looking each one up in a fixed table and running its body
 * against a WindowHandle for the target window. The plugin picks the target label, checks that the
 * window exists, and hands the body's single Result to the call's responder. A body that changes a
 * window reports only that the change was queued, since the handle's actions do not wait for it to
 * happen. Commands run on a worker thread, except that a question arriving on the main thread is
 * answered in place.
 */
#include "webview/window/window_commands.hpp"

#include <functional>
#include <map>

#include "bridge/invoke.hpp"
#include "bridge/script_assembly.hpp"
#include "core/dispatcher.hpp"
#include "core/worker_pool.hpp"
#include "webview/window/window_handle.hpp"

namespace bc {
namespace {

using Body = std::function<Result<Json>(const WindowHandle&, const Invocation&)>;

// Success becomes a null Json, so the page gets an empty answer; a failure carries its error over
// unchanged.
Result<Json> done(const Status& status) {
  if (!status) return Error{status.error()};
  return Json();
}

// The test is for an error, not for a false value: a false answer is a success and reaches the
// page as false.
Result<Json> answer(const Result<bool>& value) {
  if (!value) return Error{value.error()};
  return Json(*value);
}

// The state question waits for the main thread before the change is queued, so this needs two
// trips there.
Result<Json> toggle_maximize(const WindowHandle& w) {
  auto maximized = w.is_maximized();
  if (!maximized) return Error{maximized.error()};
  return done(*maximized ? w.unmaximize() : w.maximize());
}

// The drag script's double press: nothing happens to a window that cannot be resized.
Result<Json> internal_toggle_maximize(const WindowHandle& w) {
  auto resizable = w.is_resizable();
  if (!resizable) return Error{resizable.error()};
  if (!*resizable) return Json();
  auto maximized = w.is_maximized();
  if (!maximized) return Error{maximized.error()};
  // Being maximizable matters only on the way up: a maximized window is restored without asking.
  if (*maximized) return done(w.unmaximize());
  auto maximizable = w.is_maximizable();
  if (!maximizable) return Error{maximizable.error()};
  return *maximizable ? done(w.maximize()) : Json();
}

Result<Json> set_resizable(const WindowHandle& w, const Invocation& call) {
  const auto* body = std::get_if<Json>(&call.body);
  // A body that is no JSON object, an object without the key and an explicit null all end up as
  // null here, and so give the same "missing required key" error.
  const Json value = body && body->is_object() ? body->value("value", Json()) : Json();
  if (value.is_null()) return Error{"command " + call.command + " missing required key value"};
  // Nothing is converted: 1 or the string "true" is a type mismatch, not a yes.
  if (!value.is_boolean()) {
    return Error{"invalid args `value` for command `" + call.command +
                 "`: " + json_type_mismatch(value, "a boolean")};
  }
  return done(w.set_resizable(value.get<bool>()));
}

const std::map<std::string, Body>& commands() {
  // Built on the first call, which the language makes thread-safe, and constant from then on.
  // Names match whole and with case.
  static const std::map<std::string, Body> table{
      {"close", [](const WindowHandle& w, const Invocation&) { return done(w.close()); }},
      {"hide", [](const WindowHandle& w, const Invocation&) { return done(w.hide()); }},
      {"show", [](const WindowHandle& w, const Invocation&) { return done(w.show()); }},
      {"minimize", [](const WindowHandle& w, const Invocation&) { return done(w.minimize()); }},
      {"unminimize", [](const WindowHandle& w, const Invocation&) { return done(w.unminimize()); }},
      {"maximize", [](const WindowHandle& w, const Invocation&) { return done(w.maximize()); }},
      {"unmaximize", [](const WindowHandle& w, const Invocation&) { return done(w.unmaximize()); }},
      {"set_focus", [](const WindowHandle& w, const Invocation&) { return done(w.set_focus()); }},
      {"start_dragging",
       [](const WindowHandle& w, const Invocation&) { return done(w.start_dragging()); }},
      {"is_maximized",
       [](const WindowHandle& w, const Invocation&) { return answer(w.is_maximized()); }},
      {"is_minimized",
       [](const WindowHandle& w, const Invocation&) { return answer(w.is_minimized()); }},
      {"is_fullscreen",
       [](const WindowHandle& w, const Invocation&) { return answer(w.is_fullscreen()); }},
      {"is_resizable",
       [](const WindowHandle& w, const Invocation&) { return answer(w.is_resizable()); }},
      {"is_maximizable",
       [](const WindowHandle& w, const Invocation&) { return answer(w.is_maximizable()); }},
      {"is_decorated",
       [](const WindowHandle& w, const Invocation&) { return answer(w.is_decorated()); }},
      {"is_visible",
       [](const WindowHandle& w, const Invocation&) { return answer(w.is_visible()); }},
      {"toggle_maximize",
       [](const WindowHandle& w, const Invocation&) { return toggle_maximize(w); }},
      {"internal_toggle_maximize",
       [](const WindowHandle& w, const Invocation&) { return internal_toggle_maximize(w); }},
      {"set_resizable", set_resizable},
  };
  return table;
}

// The "is_" commands read the window's state and change nothing.
bool is_question(const std::string& command) {
  // Goes by the name alone, so a table entry that starts with "is_" must stay a plain read: handle
  // may run it directly on the main thread.
  return command.starts_with("is_");
}

}  // namespace

std::string WindowCommandsPlugin::page_script() const {
  return std::string(drag_region_script());
}

bool WindowCommandsPlugin::handle(AppContext& app, Invocation& call) {
  const auto found = commands().find(call.command);
  // False leaves the call unmoved and unanswered. From here on each path returns true, even when
  // the answer is an error.
  if (found == commands().end()) return false;
  auto label = call.optional_string("label");
  if (!label) {
    call.responder.fail(label.error());
    return true;
  }
  // Absent, null or empty: the window of the page that made the call.
  const std::string target = label->value_or("").empty() ? call.window_label : **label;
  // The closure owns the label, the body and the invocation, because a worker may run it after
  // handle has returned. The application is held by reference and must outlive it. The target is
  // worked out before this line since the move takes the call's contents away.
  auto run = [&app, target, body = found->second, call = std::move(call)] {
    const WindowHandle window(app, target);
    // Needed because a change is only posted: it is dropped without an error if the label names no
    // window, and the page would be told that it worked.
    if (auto exists = window.exists(); !exists) {
      call.responder.fail(exists.error());
      return;
    }
    call.responder.from(body(window, call));
  };
  // A question only reads state the main thread holds, so it is answered here and now: a trip
  // to a worker and back (twice, for the existence check) would cost more than the answer.
  if (is_question(found->first) && Dispatcher::main().on_main_thread()) {
    run();
  } else {
    // Getters inside a body, such as those of the toggles, block until the main thread replies;
    // here it is a worker that waits.
    run_on_worker(std::move(run));
  }
  return true;
}

}  // namespace bc

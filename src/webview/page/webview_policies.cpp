/*
 * Connects a web view's signals to the application: plugins can refuse navigations and hear of
 * page loads, and file drags and the back and forward mouse buttons are turned into events.
 * Handlers look up the window's context or entry afresh on each signal and cope with finding none.
 * A drag runs through several signals that share the entry's drop state: motion records the
 * position, received data marks the drag as entered, and a leave stays pending until either a drop
 * claims it or the main loop goes idle.
 */
#include "webview/page/webview_policies.hpp"

#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/app_context.hpp"
#include "webview/plugin.hpp"
#include "webview/window/logic/extra_buttons.hpp"
#include "webview/window/window_context.hpp"
#include "webview/window/window_events.hpp"
#include "webview/window/window_table.hpp"

namespace bc {
namespace {

constexpr guint kUriListTarget = 2;
constexpr unsigned kBackHeld = 1;
// These bits are private to `extra_buttons`; on_extra_button translates them to the page's values
// 8 and 16.
constexpr unsigned kForwardHeld = 2;

AppContext* app_of(GtkWidget* webview) {
  WindowContext* context = window_context_of(webview);
  return context ? context->app : nullptr;
}

// The page is told first, then the lifecycle listeners. The lifecycle event only points at
// `event`, which belongs to the caller, so nothing may keep that pointer after the dispatch.
void report_webview_event(GtkWidget* webview, const WindowEvent& event) {
  WindowContext* context = window_context_of(webview);
  if (!context) return;
  if (auto page_event = page_event_of(event)) {
    context->app->emit_page_event(context->label, page_event->first, page_event->second);
  }
  LifecycleEvent lifecycle{LifecycleEvent::Kind::kWebviewEvent, context->label, &event, nullptr};
  context->app->dispatch_lifecycle(lifecycle);
}

// --- navigation ---------------------------------------------------------------------------

// An answer for the page itself that the view cannot display (an archive, a program, any
// application/octet-stream) is saved as an attachment would be, under the name its
// Content-Disposition or its address gives. The engine would drop it without a word.
gboolean decide_response(WebKitResponsePolicyDecision* decision) {
  // FALSE leaves the response to the engine's default handling, which covers frames, subresources
  // and types the view can display.
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision) ||
      webkit_response_policy_decision_is_mime_type_supported(decision)) {
    return FALSE;
  }
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView* webview, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  // New-window decisions also go back to the engine unanswered.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return FALSE;
  bool allow = true;
  if (g_uri_is_valid(uri, G_URI_FLAGS_NONE, nullptr)) {
    if (AppContext* app = app_of(GTK_WIDGET(webview))) {
      // Not null here, since app_of has just reached the app through this same context.
      const WindowContext* context = window_context_of(GTK_WIDGET(webview));
      for (const auto& plugin : app->plugins()) {
        // One refusal is enough: the loop stops, and plugins later in the list aren't asked.
        if (!plugin->allow_navigation(context->label, uri)) {
          allow = false;
          break;
        }
      }
    }
  }
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent load, gpointer) {
  // The started and redirected stages are ignored. At commit the address is settled, so that is
  // the moment reported to plugins as the start.
  if (load != WEBKIT_LOAD_COMMITTED && load != WEBKIT_LOAD_FINISHED) return;
  WindowContext* context = window_context_of(GTK_WIDGET(webview));
  if (!context || !context->app->windows().find(context->label)) return;
  const char* uri = webkit_web_view_get_uri(webview);
  const std::string url = uri ? uri : "";
  const PageLoad event = load == WEBKIT_LOAD_COMMITTED ? PageLoad::kStarted : PageLoad::kFinished;
  for (const auto& plugin : context->app->plugins()) {
    plugin->page_load(context->label, event, url);
  }
}

// --- back and forward buttons -------------------------------------------------------------

gboolean on_extra_button(GtkWidget* webview, GdkEventButton* event, gpointer) {
  // GDK numbers the back and forward buttons 8 and 9, while the DOM calls them 3 and 4. Other
  // buttons go on to the engine untouched; these two are consumed here and reach the page as a
  // script.
  if (event->button != 8 && event->button != 9) return FALSE;
  WindowEntry* entry = window_entry_of(webview);
  if (!entry) return TRUE;
  // GTK adds a second event for double presses; the page already had its mousedown.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return TRUE;
  // GDK's state mask has no bits for buttons 8 and 9, so the entry remembers which of them are
  // down between events.
  const unsigned bit = event->button == 8 ? kBackHeld : kForwardHeld;
  ExtraButtonEvent dom;
  dom.press = event->type == GDK_BUTTON_PRESS;
  if (dom.press) {
    entry->extra_buttons |= bit;
  } else {
    entry->extra_buttons &= ~bit;
  }
  dom.dom_button = event->button == 8 ? 3 : 4;
  // The DOM's `buttons` gives 2 to the right button and 4 to the middle one, the reverse of GDK's
  // order, hence BUTTON3 before BUTTON2. Pressing back while the left button is held gives 1 + 8 =
  // 9; releasing back gives 1, because its bit was cleared above.
  dom.buttons = ((event->state & GDK_BUTTON1_MASK) ? 1u : 0u) |
                ((event->state & GDK_BUTTON3_MASK) ? 2u : 0u) |
                ((event->state & GDK_BUTTON2_MASK) ? 4u : 0u) |
                ((entry->extra_buttons & kBackHeld) ? 8u : 0u) |
                ((entry->extra_buttons & kForwardHeld) ? 16u : 0u);
  dom.x = static_cast<int>(event->x);
  dom.y = static_cast<int>(event->y);
  dom.detail = 1;
  dom.ctrl = event->state & GDK_CONTROL_MASK;
  dom.shift = event->state & GDK_SHIFT_MASK;
  dom.alt = event->state & GDK_MOD1_MASK;
  dom.meta = event->state & GDK_SUPER_MASK;
  const std::string script = extra_button_script(dom);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(webview), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return TRUE;
}

// --- file drops ---------------------------------------------------------------------------

std::string path_of_uri(const char* uri) {
  std::string text = uri;
  if (text.rfind("file://", 0) != 0) return text;
  GCharPtr decoded(g_uri_unescape_string(text.c_str() + 7, nullptr));
  return decoded ? std::string(decoded.get()) : text.substr(7);
}

void on_drag_data_received(GtkWidget* webview, GdkDragContext*, gint, gint, GtkSelectionData* data,
                           guint info, guint, gpointer) {
  if (info != kUriListTarget) return;
  WindowEntry* entry = window_entry_of(webview);
  if (!entry) return;
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) paths.push_back(path_of_uri(*uri));
    g_strfreev(uris);
  }
  entry->drop.phase = DropState::Phase::kEntered;
  // The entry keeps its own copy because the drop signal brings no paths; on_drag_drop takes them
  // from here.
  entry->drop.paths = paths;
  WindowEvent event{WindowEvent::Kind::kDragEnter};
  event.paths = std::move(paths);
  // The enter event uses the position last stored by on_drag_motion, which keeps it up to date
  // until the phase becomes kEntered.
  event.pointer_x = entry->drop.x;
  event.pointer_y = entry->drop.y;
  report_webview_event(webview, event);
}

gboolean on_drag_motion(GtkWidget* webview, GdkDragContext*, gint x, gint y, guint, gpointer) {
  WindowEntry* entry = window_entry_of(webview);
  if (!entry) return FALSE;
  if (entry->drop.phase == DropState::Phase::kEntered) {
    WindowEvent event{WindowEvent::Kind::kDragOver};
    event.pointer_x = x;
    event.pointer_y = y;
    report_webview_event(webview, event);
  } else {
    entry->drop.x = x;
    entry->drop.y = y;
  }
  // FALSE leaves the engine to handle the motion too, so the page's own drag targets keep working.
  return FALSE;
}

void on_drag_leave(GtkWidget* webview, GdkDragContext*, guint, gpointer) {
  WindowEntry* entry = window_entry_of(webview);
  if (!entry || entry->drop.phase == DropState::Phase::kIdle) return;
  entry->drop.phase = DropState::Phase::kLeaving;
  // GTK sends drag-leave just before drag-drop, so the leave is only reported once the main
  // loop is idle and no drop has claimed it.
  using Held = GObjectPtr<GtkWidget>;
  // The held reference keeps the widget alive until the callback has run, but its window entry may
  // be gone by then and is looked up again. A phase other than kLeaving means that a drop finished
  // or a drag entered in the meantime, and no leave is reported.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        GtkWidget* widget = static_cast<Held*>(data)->get();
        WindowEntry* e = window_entry_of(widget);
        if (e && e->drop.phase == DropState::Phase::kLeaving) {
          e->drop.phase = DropState::Phase::kIdle;
          e->drop.paths.clear();
          report_webview_event(widget, WindowEvent{WindowEvent::Kind::kDragLeave});
        }
        return G_SOURCE_REMOVE;
      },
      new Held(Held::add_ref(webview)), [](gpointer data) { delete static_cast<Held*>(data); });
}

gboolean on_drag_drop(GtkWidget* webview, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer) {
  WindowEntry* entry = window_entry_of(webview);
  // Only a drag that has just left and brought paths is taken as a file drop. For anything else,
  // such as dragged text, FALSE hands the drop to the engine.
  if (!entry || entry->drop.phase != DropState::Phase::kLeaving || entry->drop.paths.empty()) {
    return FALSE;
  }
  WindowEvent event{WindowEvent::Kind::kDragDrop};
  event.paths = std::move(entry->drop.paths);
  entry->drop.paths.clear();
  gdk_drop_finish(context, TRUE, time);
  // Back to idle before reporting, so the callback queued by on_drag_leave finds nothing to do and
  // the drop isn't followed by a leave.
  entry->drop.phase = DropState::Phase::kIdle;
  event.pointer_x = x;
  event.pointer_y = y;
  report_webview_event(webview, event);
  return TRUE;
}

}  // namespace

void connect_webview_policies(AppContext& /*app*/, WebKitWebView* webview, bool drag_drop_enabled) {
  GtkWidget* widget = GTK_WIDGET(webview);
  gtk_widget_add_events(widget, GDK_BUTTON1_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  connect_for_life(widget, "button-press-event", on_extra_button);
  connect_for_life(widget, "button-release-event", on_extra_button);
  connect_for_life(webview, "load-changed", on_load_changed);
  connect_for_life(webview, "decide-policy", on_decide_policy);
  // Without these handlers drags stay entirely with the engine, and the application gets no drag
  // events from this view.
  if (drag_drop_enabled) {
    connect_for_life(widget, "drag-data-received", on_drag_data_received);
    connect_for_life(widget, "drag-motion", on_drag_motion);
    connect_for_life(widget, "drag-drop", on_drag_drop);
    connect_for_life(widget, "drag-leave", on_drag_leave);
  }
}

}  // namespace bc

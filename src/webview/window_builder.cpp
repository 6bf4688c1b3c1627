#include "webview/window_builder.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cmath>
#include <memory>

#include "bridge/access_control.hpp"
#include "bridge/script_assembly.hpp"
#include "config/config_record.hpp"
#include "core/dispatcher.hpp"
#include "core/signal_connection.hpp"
#include "webview/app_context.hpp"
#include "webview/bridge/page_record.hpp"
#include "webview/bridge/script_messages.hpp"
#include "webview/bridge/uri_schemes.hpp"
#include "webview/engine_refs.hpp"
#include "webview/page/connecting_strip.hpp"
#include "webview/page/download_panel.hpp"
#include "webview/page/downloads.hpp"
#include "webview/page/find_bar.hpp"
#include "webview/page/logic/page_url.hpp"
#include "webview/page/notification_permissions.hpp"
#include "webview/page/portal_theme.hpp"
#include "webview/page/reload_keys.hpp"
#include "webview/page/returned_keys.hpp"
#include "webview/page/spelling.hpp"
#include "webview/page/web_context.hpp"
#include "webview/page/webview_policies.hpp"
#include "webview/page/window_keys.hpp"
#include "webview/plugin.hpp"
#include "webview/recovery/page_recovery.hpp"
#include "webview/window/edge_resize.hpp"
#include "webview/window/logic/initial_position.hpp"
#include "webview/window/maximize_sequence.hpp"
#include "webview/window/window_context.hpp"
#include "webview/window/window_events.hpp"
#include "webview/window/window_table.hpp"
#include "webview/window/work_area.hpp"

namespace bc {
namespace {

bool is_wayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

// The window's header bar, held weakly: the slot clears itself when the header bar goes.
class HeaderBarSlot {
 public:
  explicit HeaderBarSlot(GtkWidget* header_bar) : header_bar_(header_bar) {
    g_object_add_weak_pointer(G_OBJECT(header_bar_), reinterpret_cast<gpointer*>(&header_bar_));
  }
  HeaderBarSlot(const HeaderBarSlot&) = delete;
  HeaderBarSlot& operator=(const HeaderBarSlot&) = delete;
  ~HeaderBarSlot() {
    if (header_bar_) {
      g_object_remove_weak_pointer(G_OBJECT(header_bar_),
                                   reinterpret_cast<gpointer*>(&header_bar_));
    }
  }
  GtkWidget* get() const { return header_bar_; }

 private:
  GtkWidget* header_bar_;
};

void reset_header_bar_layout(GObject* window, GParamSpec*, HeaderBarSlot* slot) {
  GtkWidget* header_bar = slot->get();
  if (!header_bar) return;
  const bool resizable = gtk_window_get_resizable(GTK_WINDOW(window));
  gtk_header_bar_set_decoration_layout(
      GTK_HEADER_BAR(header_bar),
      resizable ? "menu:minimize,maximize,close" : "menu:minimize,close");
}

// A client-side title bar for Wayland, where the compositor draws no frame of its own. GTK
// does not show it while decorations are off.
void install_wayland_title_bar(GtkWindow* window, const std::string& title) {
  GtkWidget* header_bar = gtk_header_bar_new();
  g_object_set(header_bar, "show-close-button", TRUE, "decoration-layout",
               "menu:minimize,maximize,close", "title", title.c_str(), nullptr);
  GtkWidget* event_box = gtk_event_box_new();
  gtk_event_box_set_above_child(GTK_EVENT_BOX(event_box), TRUE);
  gtk_widget_set_visible(event_box, TRUE);
  gtk_widget_set_can_focus(event_box, FALSE);
  gtk_container_add(GTK_CONTAINER(event_box), header_bar);
  gtk_window_set_titlebar(window, event_box);
  connect_owning(G_OBJECT(window), "notify::resizable", reset_header_bar_layout,
                 std::make_unique<HeaderBarSlot>(header_bar));
}

std::optional<LogicalPoint> initial_position(const WindowSettings& s, const FittedSize& fitted,
                                             GdkMonitor* monitor) {
  if (s.x && s.y) return LogicalPoint{*s.x, *s.y};
  if (!s.center || !monitor) return std::nullopt;
  return centred_position(fitted.width, fitted.height, fitted.limits, work_area_of(monitor),
                          gdk_monitor_get_scale_factor(monitor));
}

void apply_background(GtkWindow* window, GtkCssProvider* provider,
                      const std::optional<Rgba>& color) {
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
  gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(provider));
  if (!color) return;
  char alpha[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_dtostr(alpha, sizeof alpha, color->alpha / 255.0);
  const std::string css = "window { background-color: rgba(" + std::to_string(color->red) + "," +
                          std::to_string(color->green) + "," + std::to_string(color->blue) + "," +
                          alpha + "); }";
  // A parse error leaves the theme's background; nothing to report.
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void set_window_icon(GtkWindow* window, const IconImage& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return;
  const int stride =
      gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  // The pixels are a constant of the configuration, which outlives every window.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                               icon.height, stride, nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());
}

gboolean accept_focus_after_first_draw(GtkWidget* window, cairo_t*, gpointer) {
  gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
  g_signal_handlers_disconnect_by_func(
      window, reinterpret_cast<gpointer>(&accept_focus_after_first_draw), nullptr);
  return FALSE;
}

// A window that may take focus but should not grab it when it opens.
void focus_on_first_draw(GtkWidget* window) {
  connect_for_life(window, "draw", accept_focus_after_first_draw);
}

// The window object. It accepts focus when it opens only when it is to have focus and may
// take it; a focusable window that is not to have focus accepts it from its first draw on (see
// focus_on_first_draw), so it does not grab focus as it opens.
GtkWindow* create_window(AppContext& app, const WindowSettings& s, WindowEntry& entry) {
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, "application", app.gtk_app(),
                              "accept-focus", s.focusable && s.focus, nullptr));
  GtkWindow* window = GTK_WINDOW(widget);
  entry.window = window;
  attach_window_context(app, entry.label, widget);

  if (is_wayland(gtk_widget_get_display(widget))) install_wayland_title_bar(window, s.title);
  entry.id = gtk_application_window_get_id(GTK_APPLICATION_WINDOW(window));
  return window;
}

// Size, maximized state, which of resize and close are allowed, size limits and start place, all
// on the unmapped window so the first map carries them. A maximize is a sequence of idle steps
// that sets the resizable flag last, since window managers refuse to maximize a fixed-size window.
void set_geometry(WindowEntry& entry, const WindowSettings& s) {
  GtkWindow* window = entry.window;
  entry.size_limits = {s.minWidth, s.minHeight, s.maxWidth, s.maxHeight};
  // It opens on the primary monitor, and fits its work area.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  const LogicalRect area = work_area_of(monitor);
  gtk_window_set_default_size(window, 1, 1);
  resize_within(entry, s.width, s.height, area);
  if (s.maximized) {
    queue_maximize(window, s.resizable);
  } else {
    gtk_window_set_resizable(window, s.resizable);
  }
  gtk_window_set_deletable(window, s.closable);

  const FittedSize fitted = fit_to_work_area(s.width, s.height, entry.size_limits, area);
  if (auto position = initial_position(s, fitted, monitor)) {
    gtk_window_move(window, static_cast<int>(std::lround(position->x)),
                    static_cast<int>(std::lround(position->y)));
  }
}

// What the window holds and how it is framed: an RGBA visual for a transparent window, the box the
// web view and the connecting strip go into, the title, and the frame on or off.
void set_contents_and_frame(GtkWindow* window, const WindowSettings& s, WindowEntry& entry) {
  GtkWidget* widget = GTK_WIDGET(window);
  if (s.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  entry.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), entry.box);
  gtk_window_set_title(window, s.title.c_str());
  // Before the window is first shown: shown with its client-side frame and stripped of it after,
  // a window on Wayland keeps losing the frame's margins, so every later resize comes out smaller.
  gtk_window_set_decorated(window, s.decorations);
}

// Above or below other windows, and on every workspace.
void set_stacking(GtkWindow* window, const WindowSettings& s) {
  if (s.alwaysOnBottom) gtk_window_set_keep_below(window, TRUE);
  if (s.alwaysOnTop) gtk_window_set_keep_above(window, TRUE);
  if (s.visibleOnAllWorkspaces) gtk_window_stick(window);
}

// Light or dark: the one the settings name, else the desktop's colour scheme, followed as it
// changes.
void set_theme(GtkWindow* window, const WindowSettings& s) {
  if (!s.theme) {
    follow_portal_color_scheme(GTK_WIDGET(window));
  } else {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *s.theme == Theme::kDark, nullptr);
  }
}

// The event wiring, the taskbar and pager hints and the background are queued on the main-thread
// dispatcher, the queue every change of a window goes through, and run in a later main-loop
// iteration in the order queued. By then build_window has returned and the window is in the window
// table, where each step finds it by its label (a window gone by then is skipped), and the
// window-created hooks have run; what those hooks queue through the window's handle (the restored
// size, place and state) runs after these steps. The window manager has not mapped the window that
// soon, so the event handlers see its first map and configure events.
void queue_after_creation(AppContext& app, const WindowSettings& s, const std::string& label) {
  auto& dispatcher = Dispatcher::main();
  dispatcher.post([&app, label] {
    if (WindowEntry* e = app.windows().find(label)) connect_window_events(app, *e);
  });
  const bool skip_taskbar = s.skipTaskbar;
  dispatcher.post([&app, label, skip_taskbar] {
    if (WindowEntry* e = app.windows().find(label)) {
      gtk_window_set_skip_taskbar_hint(e->window, skip_taskbar);
      gtk_window_set_skip_pager_hint(e->window, skip_taskbar);
    }
  });
  const auto color = s.backgroundColor;
  dispatcher.post([&app, label, color] {
    if (WindowEntry* e = app.windows().find(label))
      apply_background(e->window, e->css.get(), color);
  });
}

// The window without its web view, shown (when it is to be visible) with its decorations already
// off: shown with its client-side frame and stripped of it after, a window on Wayland keeps losing
// the frame's margins, so every later resize comes out smaller.
void build_gtk_window(AppContext& app, const WindowSettings& s, WindowEntry& entry) {
  GtkWindow* window = create_window(app, s, entry);
  set_geometry(entry, s);
  set_contents_and_frame(window, s, entry);
  set_stacking(window, s);
  set_theme(window, s);
  if (s.focusable && !s.focus) focus_on_first_draw(GTK_WIDGET(window));
  start_state_tracking(entry);
  set_window_icon(window, app.config().default_window_icon);
  // Filled in by the queued background step.
  entry.css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  queue_after_creation(app, s, entry.label);
  if (s.visible) gtk_widget_show_all(GTK_WIDGET(window));
}

// The web view, on the window's web context, with its own user content manager (which it keeps).
WebKitWebView* create_web_view(const WebContextRecord& record,
                               const GObjectPtr<WebKitUserContentManager>& manager) {
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(),
                                      "web-context", record.context.get(),
                                      "is-controlled-by-automation", record.automation_allowed,
                                      "website-policies", policies.get(), nullptr));
}

void set_view_appearance(WebKitWebView* webview, const WindowSettings& s) {
  if (s.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webview, &clear);
  } else if (s.backgroundColor) {
    const GdkRGBA color{s.backgroundColor->red / 255.0, s.backgroundColor->green / 255.0,
                        s.backgroundColor->blue / 255.0, s.backgroundColor->alpha / 255.0};
    webkit_web_view_set_background_color(webview, &color);
  }
  if (auto* im = webkit_web_view_get_input_method_context(webview)) {
    webkit_input_method_context_set_enable_preedit(im, FALSE);
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_set_use_system_appearance_for_scrollbars(webkit_web_view_get_context(webview),
                                                              FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void apply_view_settings(WebKitWebView* webview, const WindowSettings& s) {
  WebKitSettings* settings = webkit_web_view_get_settings(webview);
  if (!settings) return;
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_settings_set_enable_page_cache(settings, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  webkit_settings_set_user_agent(settings, s.userAgent ? s.userAgent->c_str() : nullptr);
  if (s.devtools.value_or(false)) webkit_settings_set_enable_developer_extras(settings, TRUE);
  if (s.javascriptDisabled) webkit_settings_set_enable_javascript(settings, FALSE);
}

// What the shell decides about the page in place of the engine: navigations, failed loads,
// downloads, permissions, notifications, spelling, its keys.
void connect_page_parts(AppContext& app, WebKitWebView* webview, const WindowSettings& s,
                        WebContextRecord& record, WindowEntry& entry, const std::string& page_url) {
  connect_webview_policies(app, webview, s.dragDropEnabled);
  PageRecoveryOptions recovery;
  recovery.start_url = page_url;
  recovery.retry_periods = app.config().retry_periods;
  // The service's pages: the start page's own origin and the sites the grants name.
  recovery.is_service = [&app](const std::string& url) {
    return classify_origin(url, OriginRules{app.config().start_url, {}}).local ||
           app.access().names_remote_site(url);
  };
  connect_page_recovery(webview, std::move(recovery));
  // Where the engine's defaults would lose a download or answer a permission request for the
  // user, the shell decides; the context's part is wired once, before its first page process.
  connect_downloads(record.context.get(), app.config().identifier);
  connect_notification_answers(record.context.get(), s.incognito ? std::nullopt : record.directory);
  connect_page_notifications(app, webview);
  enable_spelling_when_editing(webview);
  connect_returned_keys(GTK_WIDGET(entry.window), webview);
  connect_reload_keys(GTK_WIDGET(entry.window), webview);
}

// The bridge's engine side for this view: who is committed in it, and the message handler.
void connect_bridge(AppContext& app, WebKitWebView* webview, const WindowEntry& entry) {
  // Before the first load, so no commit goes unrecorded, and before what reads the record at a
  // commit.
  track_committed_page(webview);
  // Only the bridge's own world in the top frame can post to the handler: the page, its frames
  // and every other world have no way to it.
  connect_script_messages(app, webview, entry.label, kBridgeWorldName);
}

void add_user_script(WebKitUserContentManager* manager, const std::string& source,
                     const char* world) {
  const auto script = RefPtr<WebKitUserScript>::adopt(
      world
          ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// The bridge's world script, then the page's own scripts, all in the top frame at document start.
void install_page_scripts(AppContext& app, WebKitUserContentManager* manager,
                          const WindowSettings& s, const WindowEntry& entry) {
  add_user_script(manager, app.invoke_script(), kBridgeWorldName);
  PageScriptInputs inputs;
  inputs.window_label = entry.label;
  inputs.webview_label = entry.label;
  for (const auto& plugin : app.plugins()) inputs.plugin_scripts.push_back(plugin->page_script());
  inputs.page_api = app.config().page_api;
  inputs.freeze_prototype = app.config().freeze_prototype;
  inputs.zoom_hotkeys = s.zoomHotkeysEnabled;
  inputs.use_https_scheme = s.useHttpsScheme;
  inputs.pattern = app.config().pattern == BridgePattern::kBrownfield ? "brownfield" : "isolation";
  for (const auto& source : assemble_page_scripts(inputs))
    add_user_script(manager, source, nullptr);
}

Status build_web_view(AppContext& app, const WindowSettings& s, WebContextRecord& record,
                      WindowEntry& entry, const std::string& page_url) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitWebView* webview = create_web_view(record, manager);
  entry.webview = webview;
  set_view_appearance(webview, s);
  apply_view_settings(webview, s);
  connect_page_parts(app, webview, s, record, entry, page_url);
  connect_bridge(app, webview, entry);
  if (record.automation_allowed) connect_automation(record, webview);

  // The window's title is the product name.
  add_connecting_strip(entry.window, entry.box, webview, s.title);
  // Over the page's content, the shell's own download panel and find bar.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(webview));
  add_download_panel(GTK_OVERLAY(overlay));
  add_find_bar(GTK_OVERLAY(overlay), webview);
  gtk_box_pack_start(GTK_BOX(entry.box), overlay, TRUE, TRUE, 0);
  connect_window_keys(GTK_WIDGET(entry.window), webview);
  install_page_scripts(app, manager.get(), s, entry);

  run_scripts_after_first_commit(app, webview);
  register_uri_schemes(app, record.context.get());
  webkit_web_view_load_uri(webview, page_url.c_str());
  if (s.visible) gtk_widget_show_all(overlay);
  if (s.focus) gtk_widget_grab_focus(GTK_WIDGET(webview));
  connect_webview_edge_resize(webview);
  return ok_status();
}

}  // namespace

Result<std::unique_ptr<WindowEntry>> build_window(AppContext& app, const WindowSettings& settings) {
  auto page_url = window_page_url(settings.url, app.config().start_url);
  if (!page_url) return Error{page_url.error()};
  auto record = web_context_for(app.config().identifier, settings);
  if (!record) return Error{record.error()};

  auto entry = std::make_unique<WindowEntry>();
  entry->label = settings.label;
  build_gtk_window(app, settings, *entry);
  if (auto status = build_web_view(app, settings, **record, *entry, *page_url); !status) {
    gtk_widget_destroy(GTK_WIDGET(entry->window));
    return Error{status.error()};
  }
  return entry;
}

}  // namespace bc

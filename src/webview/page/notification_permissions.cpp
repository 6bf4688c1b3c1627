#include "webview/page/notification_permissions.hpp"

#include <map>
#include <memory>
#include <vector>

#include "bridge/access_control.hpp"
#include "config/config_record.hpp"
#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "url/origin.hpp"
#include "webview/app_context.hpp"
#include "webview/bridge/page_record.hpp"
#include "webview/page/desktop_notifications.hpp"
#include "webview/page/logic/permission_answers.hpp"
#include "webview/recovery/page_recovery.hpp"

namespace bc {
namespace {

constexpr const char* kAnswersKey = "bc-notification-answers";
constexpr const char* kServiceName = "Plovex";

struct Question;

// The answers of one web context and the questions on screen, by origin and kind. The answers
// here are this run's truth; the file is where they are kept for the next runs.
struct AnswerStore {
  std::optional<std::string> path;
  PermissionAnswers answers;
  std::map<PermissionKey, Question*> asking;
  bool told_unsaved = false;
};

// One dialog on screen and every request that waits for it.
struct Question {
  AnswerStore* store;
  PermissionKey key;
  std::vector<GObjectPtr<WebKitPermissionRequest>> requests;
};

// What a dialog asks, by kind.
struct Wording {
  const char* title;
  const char* question;
};

Wording wording_of(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::kNotifications:
      return {"Notifications", "%s wants to show notifications"};
    case PermissionKind::kGeolocation:
      return {"Location", "%s wants to know your location"};
  }
  return {"", "%s"};
}

AnswerStore* store_of(WebKitWebContext* context) {
  return static_cast<AnswerStore*>(g_object_get_data(G_OBJECT(context), kAnswersKey));
}

GList* notification_origins_with(const PermissionAnswers& answers, bool allowed) {
  GList* list = nullptr;
  for (const auto& [key, answer] : answers) {
    if (key.kind != PermissionKind::kNotifications || answer != allowed) continue;
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(key.origin.c_str()));
  }
  return list;
}

void on_initialize_permissions(WebKitWebContext* context, gpointer data) {
  const auto* store = static_cast<AnswerStore*>(data);
  GList* allowed = notification_origins_with(store->answers, true);
  GList* denied = notification_origins_with(store->answers, false);
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

bool is_service_page(const AppContext& app, const std::string& origin) {
  if (origin.rfind("https://", 0) != 0 && origin.rfind("http://", 0) != 0) return false;
  if (classify_origin(origin, OriginRules{app.config().start_url, {}}).local) return true;
  return app.access().names_remote_site(origin);
}

// The origin of the service's page the view has committed, which a question is asked for;
// nullopt while the view shows another site's page or the shell's own.
std::optional<std::string> service_origin_of(const AppContext& app, WebKitWebView* webview) {
  // A request comes from the document the view has committed, not from one still loading.
  const std::string& origin = page_record(webview).committed_origin;
  if (shell_page_shown(webview) || !is_service_page(app, origin)) return std::nullopt;
  return origin;
}

GtkWindow* window_of(WebKitWebView* webview) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webview));
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

void settle(WebKitPermissionRequest* request, bool allowed) {
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// Once a run: the answer holds until the program ends, but the user expects it to be kept.
void tell_unsaved(AnswerStore& store, GtkWindow* parent, const std::string& reason) {
  if (std::exchange(store.told_unsaved, true)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_CLOSE, "Your answer could not be saved");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Brightcaster keeps to it until it quits, and asks again after that.\n\n%s", reason.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Permissions");
  connect_for_life(
      dialog, "response", +[](GtkWidget* self, gint, gpointer) { gtk_widget_destroy(self); });
  gtk_widget_show(dialog);
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* question = static_cast<Question*>(data);
  AnswerStore* store = question->store;
  const bool chosen = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
  const bool allowed = response == GTK_RESPONSE_ACCEPT;
  // Closing the dialog without a choice refuses what was asked and keeps nothing: the next
  // request asks again.
  if (chosen) {
    store->answers[question->key] = allowed;
    if (store->path) {
      if (auto saved = save_permission_answer(*store->path, question->key, allowed); !saved) {
        tell_unsaved(*store, gtk_window_get_transient_for(GTK_WINDOW(dialog)), saved.error());
      }
    }
  }
  for (const auto& request : question->requests) settle(request.get(), allowed);
  question->requests.clear();
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialog goes after an answer, or with its window: whatever still waits is refused.
void on_dialog_destroyed(GtkWidget*, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  question->store->asking.erase(question->key);
  for (const auto& request : question->requests) settle(request.get(), false);
}

void ask(AnswerStore& store, WebKitWebView* webview, const PermissionKey& key,
         WebKitPermissionRequest* request) {
  if (auto found = store.asking.find(key); found != store.asking.end()) {
    found->second->requests.push_back(GObjectPtr<WebKitPermissionRequest>::add_ref(request));
    return;
  }
  const Wording wording = wording_of(key.kind);
  GtkWidget* dialog = gtk_message_dialog_new(
      window_of(webview),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, wording.question, kServiceName);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", key.origin.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don\u2019t allow", GTK_RESPONSE_REJECT, "Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), wording.title);
  auto* question = new Question{&store, key, {}};
  question->requests.push_back(GObjectPtr<WebKitPermissionRequest>::add_ref(request));
  store.asking[key] = question;
  connect_for_life(GTK_DIALOG(dialog), "response", on_response, question);
  connect_for_life(dialog, "destroy", on_dialog_destroyed, question);
  gtk_widget_show(dialog);
}

std::optional<PermissionKind> kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::kNotifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::kGeolocation;
  return std::nullopt;
}

gboolean on_permission_request(WebKitWebView* webview, WebKitPermissionRequest* request,
                               gpointer data) {
  // Every other kind keeps the engine's answer, which is no.
  const auto kind = kind_of(request);
  if (!kind) return FALSE;
  const auto& app = *static_cast<const AppContext*>(data);
  AnswerStore* store = store_of(webkit_web_view_get_context(webview));
  const auto origin = service_origin_of(app, webview);
  if (!store || !origin) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  const PermissionKey key{*origin, *kind};
  if (auto found = store->answers.find(key); found != store->answers.end()) {
    settle(request, found->second);
    return TRUE;
  }
  ask(*store, webview, key, request);
  return TRUE;
}

// The page's question "what would you answer?" (navigator.permissions.query), answered from
// the kept answers for the service's pages; the engine's own answer ("prompt") otherwise.
gboolean on_query_permission_state(WebKitWebView* webview, WebKitPermissionStateQuery* query,
                                   gpointer data) {
  const std::string name = webkit_permission_state_query_get_name(query);
  std::optional<PermissionKind> kind;
  if (name == permission_kind_word(PermissionKind::kGeolocation)) {
    kind = PermissionKind::kGeolocation;
  } else if (name == permission_kind_word(PermissionKind::kNotifications)) {
    kind = PermissionKind::kNotifications;
  }
  const auto& app = *static_cast<const AppContext*>(data);
  const AnswerStore* store = store_of(webkit_web_view_get_context(webview));
  const auto page = service_origin_of(app, webview);
  WebKitSecurityOrigin* asker = webkit_permission_state_query_get_security_origin(query);
  GCharPtr asker_text(asker ? webkit_security_origin_to_string(asker) : nullptr);
  if (!kind || !store || !page || !asker_text || *page != asker_text.get()) return FALSE;
  const auto found = store->answers.find(PermissionKey{*page, *kind});
  if (found == store->answers.end()) return FALSE;
  webkit_permission_state_query_finish(
      query, found->second ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// A notification of a page on the desktop. It holds the page's notification until the page or
// the desktop closes it, or the view goes, and the view only weakly, so neither outlives what
// the user can still see.
struct Shown {
  GObjectPtr<WebKitNotification> notification;  // while held
  SignalConnection closed;
  WebKitWebView* webview = nullptr;  // weak
  guint32 id = 0;
  bool withdrawn = false;  // the page closed it before the desktop had it

  Shown(WebKitNotification* shown, WebKitWebView* view);
  ~Shown() { let_go(); }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;

  void let_go() {
    if (webview) g_object_weak_unref(G_OBJECT(webview), on_view_gone, this);
    webview = nullptr;
    closed.disconnect();
    notification = {};
  }

  void withdraw() {
    withdrawn = true;
    let_go();
    close_desktop_notification(id);
  }

  static void on_view_gone(gpointer data, GObject*) {
    auto* self = static_cast<Shown*>(data);
    self->webview = nullptr;
    self->withdraw();
  }
};

Shown::Shown(WebKitNotification* shown, WebKitWebView* view)
    : notification(GObjectPtr<WebKitNotification>::add_ref(shown)), webview(view) {
  g_object_weak_ref(G_OBJECT(webview), on_view_gone, this);
  closed = connect(
      notification.get(), "closed", +[](WebKitNotification*, Shown* self) { self->withdraw(); },
      this);
}

gboolean on_show_notification(WebKitWebView* webview, WebKitNotification* notification, gpointer) {
  // Held by the desktop's end: the action handler while the desktop shows it, and the wait for
  // its id.
  auto shown = std::make_shared<Shown>(notification, webview);
  DesktopNotification message;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  message.summary = title ? title : "";
  message.body = body ? body : "";
  message.actions = {{"default", "Open"}};
  message.on_action = [shown](const std::string& key) {
    if (key != "default" || !shown->notification) return;
    if (GtkWindow* window = window_of(shown->webview)) gtk_window_present(window);
    webkit_notification_clicked(shown->notification.get());
  };
  show_desktop_notification(std::move(message), [shown](guint32 id) {
    shown->id = id;
    if (shown->withdrawn) close_desktop_notification(id);
  });
  return TRUE;
}

}  // namespace

void connect_notification_answers(WebKitWebContext* context,
                                  const std::optional<std::string>& data_directory) {
  if (store_of(context)) return;
  auto* store = new AnswerStore();
  if (data_directory) {
    store->path = *data_directory + "/" + kPermissionAnswersFile;
    store->answers = load_permission_answers(*store->path);
  }
  g_object_set_data_full(G_OBJECT(context), kAnswersKey, store,
                         [](gpointer data) { delete static_cast<AnswerStore*>(data); });
  connect_for_life(context, "initialize-notification-permissions", on_initialize_permissions,
                   store);
}

void connect_page_notifications(AppContext& app, WebKitWebView* webview) {
  set_notification_identity(app.config().product_name, app.config().identifier);
  connect_for_life(webview, "permission-request", on_permission_request, &app);
  connect_for_life(webview, "query-permission-state", on_query_permission_state, &app);
  connect_for_life(webview, "show-notification", on_show_notification);
}

}  // namespace bc

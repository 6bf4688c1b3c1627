#include "webview/page/notification_permissions.hpp"

#include <map>
#include <memory>
#include <vector>

#include "bridge/access_control.hpp"
#include "config/config_record.hpp"
#include "core/gobject_ptr.hpp"
#include "url/origin.hpp"
#include "webview/app_context.hpp"
#include "webview/page/desktop_notifications.hpp"
#include "webview/page/logic/notification_answers.hpp"
#include "webview/recovery/page_recovery.hpp"

namespace bc {
namespace {

constexpr const char* kAnswersKey = "bc-notification-answers";
constexpr const char* kCommittedKey = "bc-committed-uri";
constexpr const char* kServiceName = "Plovex";

struct Question;

// The answers of one web context and the questions on screen, by origin.
struct AnswerStore {
  std::optional<std::string> path;
  NotificationAnswers answers;
  std::map<std::string, Question*> asking;
};

// One dialog on screen and every request that waits for it.
struct Question {
  AnswerStore* store;
  std::string origin;
  std::vector<GObjectPtr<WebKitPermissionRequest>> requests;
};

AnswerStore* store_of(WebKitWebContext* context) {
  return static_cast<AnswerStore*>(g_object_get_data(G_OBJECT(context), kAnswersKey));
}

GList* origins_with(const NotificationAnswers& answers, bool allowed) {
  GList* list = nullptr;
  for (const auto& [origin, answer] : answers) {
    if (answer != allowed) continue;
    list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  return list;
}

void on_initialize_permissions(WebKitWebContext* context, gpointer data) {
  const auto* store = static_cast<AnswerStore*>(data);
  GList* allowed = origins_with(store->answers, true);
  GList* denied = origins_with(store->answers, false);
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// The address of the document the view has committed: a request comes from that page, not from
// one that is still loading.
std::string committed_uri(WebKitWebView* webview) {
  const auto* uri =
      static_cast<const std::string*>(g_object_get_data(G_OBJECT(webview), kCommittedKey));
  return uri ? *uri : std::string();
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent load, gpointer) {
  if (load != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(webview);
  g_object_set_data_full(G_OBJECT(webview), kCommittedKey, new std::string(uri ? uri : ""),
                         [](gpointer text) { delete static_cast<std::string*>(text); });
}

bool is_service_page(const AppContext& app, const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  if (classify_origin(url, OriginRules{app.config().start_url, {}}).local) return true;
  return app.access().names_remote_site(url);
}

void settle(WebKitPermissionRequest* request, bool allowed) {
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* question = static_cast<Question*>(data);
  AnswerStore* store = question->store;
  const bool chosen = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
  const bool allowed = response == GTK_RESPONSE_ACCEPT;
  // Closing the dialog without a choice refuses what was asked and keeps nothing: the next
  // request asks again.
  if (chosen) {
    store->answers[question->origin] = allowed;
    // Unsaved, the answer still holds until the program ends; there is nobody to tell.
    if (store->path) (void)save_notification_answers(*store->path, store->answers);
  }
  for (const auto& request : question->requests) settle(request.get(), allowed);
  question->requests.clear();
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialog goes after an answer, or with its window: whatever still waits is refused.
void on_dialog_destroyed(GtkWidget*, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  question->store->asking.erase(question->origin);
  for (const auto& request : question->requests) settle(request.get(), false);
}

void ask(AnswerStore& store, WebKitWebView* webview, const std::string& origin,
         WebKitPermissionRequest* request) {
  if (auto found = store.asking.find(origin); found != store.asking.end()) {
    found->second->requests.push_back(GObjectPtr<WebKitPermissionRequest>::add_ref(request));
    return;
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webview));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s wants to show notifications", kServiceName);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", origin.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don\u2019t allow", GTK_RESPONSE_REJECT, "Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), "Notifications");
  auto* question = new Question{&store, origin, {}};
  question->requests.push_back(GObjectPtr<WebKitPermissionRequest>::add_ref(request));
  store.asking[origin] = question;
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), question);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), question);
  gtk_widget_show(dialog);
}

gboolean on_permission_request(WebKitWebView* webview, WebKitPermissionRequest* request,
                               gpointer data) {
  // Every other kind keeps the engine's answer, which is no.
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  const auto& app = *static_cast<const AppContext*>(data);
  AnswerStore* store = store_of(webkit_web_view_get_context(webview));
  const std::string url = committed_uri(webview);
  if (!store || shell_page_shown(webview) || !is_service_page(app, url)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  const std::string origin = origin_of(url);
  if (auto found = store->answers.find(origin); found != store->answers.end()) {
    settle(request, found->second);
    return TRUE;
  }
  ask(*store, webview, origin, request);
  return TRUE;
}

// A notification of a page on the desktop, for as long as either end keeps it.
struct Shown {
  GObjectPtr<WebKitNotification> notification;
  GObjectPtr<WebKitWebView> webview;
  guint32 id = 0;
  bool withdrawn = false;  // the page closed it before the desktop had it
};

void bring_forward(WebKitWebView* webview) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(webview));
  if (GTK_IS_WINDOW(toplevel)) gtk_window_present(GTK_WINDOW(toplevel));
}

gboolean on_show_notification(WebKitWebView* webview, WebKitNotification* notification, gpointer) {
  auto shown = std::make_shared<Shown>();
  shown->notification = GObjectPtr<WebKitNotification>::add_ref(notification);
  shown->webview = GObjectPtr<WebKitWebView>::add_ref(webview);
  DesktopNotification message;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  message.summary = title ? title : "";
  message.body = body ? body : "";
  message.actions = {{"default", "Open"}};
  message.on_action = [shown](const std::string& key) {
    if (key != "default") return;
    bring_forward(shown->webview.get());
    webkit_notification_clicked(shown->notification.get());
  };
  g_signal_connect_data(
      notification, "closed", G_CALLBACK(+[](WebKitNotification*, gpointer data) {
        auto& held = *static_cast<std::shared_ptr<Shown>*>(data);
        held->withdrawn = true;
        close_desktop_notification(held->id);
      }),
      new std::shared_ptr<Shown>(shown),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shown>*>(data); },
      GConnectFlags(0));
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
    store->path = *data_directory + "/" + kNotificationAnswersFile;
    store->answers = load_notification_answers(*store->path);
  }
  g_object_set_data_full(G_OBJECT(context), kAnswersKey, store,
                         [](gpointer data) { delete static_cast<AnswerStore*>(data); });
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_permissions), store);
}

void connect_page_notifications(AppContext& app, WebKitWebView* webview) {
  set_notification_identity(app.config().product_name, app.config().identifier);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(webview, "permission-request", G_CALLBACK(on_permission_request), &app);
  g_signal_connect(webview, "show-notification", G_CALLBACK(on_show_notification), nullptr);
}

}  // namespace bc

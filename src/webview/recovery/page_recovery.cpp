#include "webview/recovery/page_recovery.hpp"

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <utility>

#include "bridge/shell_pages.hpp"
#include "core/gobject_ptr.hpp"
#include "core/signal_connection.hpp"
#include "webview/recovery/logic/page_failure.hpp"

namespace bc {
namespace {

constexpr const char* kDataKey = "bc-page-recovery";

// Tells the shell's page that the try it started ended the way the page already says.
constexpr const char* kAttemptEnded = "document.dispatchEvent(new Event('shell-attempt-ended'))";

class PageRecovery {
 public:
  PageRecovery(WebKitWebView* view, PageRecoveryOptions options)
      : view_(view),
        options_(std::move(options)),
        backoff_(options_.retry_periods.first, options_.retry_periods.longest),
        monitor_(g_network_monitor_get_default()) {
    network_up_ = g_network_monitor_get_network_available(monitor_);
    monitor_connection_ = connect(monitor_, "network-changed", on_network_changed, this);
  }
  ~PageRecovery() { stop_timer(); }
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  bool network_up() const { return network_up_; }
  bool showing() const { return showing_; }

  // Puts the shell's page in place of whatever the view shows and plans the next retry where
  // one is due. A try that fails the same way leaves the page that is already there alone, so
  // nothing flickers and no press on it is lost; the page only hears that the try has ended.
  void show(FailureCause cause, const std::string& url) {
    const std::string failed = !url.empty() && !is_shell_address(url) ? url : failed_url_;
    const bool other_site = !failed.empty() && !options_.is_service(failed);
    const bool unchanged =
        shell_on_screen_ && cause == cause_ && failed == failed_url_ && other_site == other_site_;
    failed_url_ = failed;
    other_site_ = other_site;
    cause_ = cause;
    wait_ = backoff_.next();
    if (unchanged) {
      webkit_web_view_evaluate_javascript(view_, kAttemptEnded, -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
      start_timer();
    } else {
      load_shell_page();
    }
  }

  // After the web process ended under the shell's page: the same page in a new one.
  void show_again() {
    wait_ = backoff_.next();
    load_shell_page();
  }

  // The shell's page did not get to commit, e.g. a retry went first.
  void shell_page_cancelled() { shell_commit_pending_ = false; }

  // A page has committed: the shell's, or another, which ends the wait for a retry.
  void page_committed() {
    if (std::exchange(shell_commit_pending_, false)) {
      shell_on_screen_ = true;
      // The wait counts from when the page is there to be read, not from when it was asked
      // for: a retry must not overtake the page it is meant to follow.
      start_timer();
      return;
    }
    showing_ = false;
    shell_on_screen_ = false;
    stop_timer();
  }

  // A try that came to nothing (called off) under the shell's page is followed by the next.
  void keep_trying() {
    if (shell_on_screen_ && timer_ == 0) start_timer();
  }

  void service_page_loaded() { backoff_.reset(); }

  bool reload_after_crash() { return crashes_.reload_after_crash(CrashGuard::Clock::now()); }

  std::string current_url() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && !is_shell_address(uri) ? uri : failed_url_;
  }

 private:
  bool retries() const { return retries_by_itself(cause_, other_site_); }

  void load_shell_page() {
    stop_timer();
    showing_ = true;
    shell_on_screen_ = false;
    // The engine reports the address that failed as the view's address for this load too, so
    // only its order tells the shell's page apart: it is the next page to commit.
    shell_commit_pending_ = true;
    const std::string address =
        offline_page_address({cause_, failed_url_, other_site_, options_.start_url});
    const std::string document(offline_page_document());
    // The document's own address is on the shell's origin, so it reaches neither the service's
    // cookies nor its grants; the address that failed stays the one a reload goes back to.
    webkit_web_view_load_alternate_html(view_, document.c_str(),
                                        failed_url_.empty() ? address.c_str() : failed_url_.c_str(),
                                        address.c_str());
  }

  void start_timer() {
    stop_timer();
    if (!retries()) return;
    timer_ = g_timeout_add(static_cast<guint>(wait_.count()), on_timer, this);
  }

  void retry() {
    stop_timer();
    if (!showing_ || failed_url_.empty() || !retries()) return;
    // A load already under way (the page's own Retry, a navigation) is not cut short.
    if (webkit_web_view_is_loading(view_)) {
      start_timer();
      return;
    }
    webkit_web_view_load_uri(view_, failed_url_.c_str());
  }

  void stop_timer() {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
  }

  static gboolean on_timer(gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    self->timer_ = 0;
    self->retry();
    return G_SOURCE_REMOVE;
  }

  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    const bool came_back = available && !self->network_up_;
    self->network_up_ = available;
    if (came_back && self->showing_ && self->retries()) {
      self->backoff_.reset();
      self->retry();
    }
  }

  WebKitWebView* view_;  // owns this
  PageRecoveryOptions options_;
  RetryBackoff backoff_;
  GNetworkMonitor* monitor_;  // GIO's, lives as long as the process
  // Disconnects as this goes, before the timer could be started again.
  SignalConnection monitor_connection_;
  bool network_up_ = true;
  bool showing_ = false;
  bool shell_commit_pending_ = false;
  bool shell_on_screen_ = false;  // the shell's page has committed and is still shown
  FailureCause cause_ = FailureCause::kNoConnection;
  std::string failed_url_;
  bool other_site_ = false;
  RetryBackoff::Duration wait_{0};  // before the next retry
  CrashGuard crashes_;
  guint timer_ = 0;
};

PageRecovery* recovery_of(WebKitWebView* view) {
  return static_cast<PageRecovery*>(g_object_get_data(G_OBJECT(view), kDataKey));
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent load, gchar* failing_uri, GError* error,
                        gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  if (!failing_uri) return FALSE;
  // The shell's page cannot fail for want of a network, only give way to a newer load.
  if (is_shell_address(failing_uri)) {
    self->shell_page_cancelled();
    return FALSE;
  }
  const auto cause = cause_of_load_error({g_quark_to_string(error->domain), error->code,
                                          load == WEBKIT_LOAD_COMMITTED, self->network_up()});
  if (!cause) {
    self->keep_trying();
    // A failure after the new page committed keeps that page: the engine's own error page
    // would replace it.
    return load == WEBKIT_LOAD_COMMITTED;
  }
  self->show(*cause, failing_uri);
  return TRUE;
}

// Handled here, so no way around the certificate is ever offered.
gboolean on_tls_error(WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                      gpointer data) {
  static_cast<PageRecovery*>(data)->show(FailureCause::kSecureConnection,
                                         failing_uri ? failing_uri : "");
  return TRUE;
}

void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (self->showing()) {
    self->show_again();
  } else if (self->reload_after_crash()) {
    webkit_web_view_reload(view);
  } else {
    self->show(FailureCause::kPageStopped, self->current_url());
  }
}

// The page asked to close itself (window.close()). The window stays, says so and offers the
// start page; loading that page again by itself would only let it close again.
void on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  self->show(FailureCause::kPageClosed, self->current_url());
}

// The engine hands an empty body over as one NUL byte.
bool is_blank(const char* text, gsize size) {
  for (gsize i = 0; i < size; ++i) {
    if (text[i] != '\0' && !g_ascii_isspace(text[i])) return false;
  }
  return true;
}

// An error status with no body leaves an empty window; one with a page of its own is shown.
void on_error_body(GObject* source, GAsyncResult* result, gpointer data) {
  auto view = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(data));
  gsize size = 0;
  GError* error = nullptr;
  GCharPtr body(reinterpret_cast<char*>(
      webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &size, &error)));
  GErrorPtr owned_error(error);
  PageRecovery* self = recovery_of(view.get());
  if (!self || self->showing() ||
      webkit_web_view_get_main_resource(view.get()) != WEBKIT_WEB_RESOURCE(source)) {
    return;
  }
  if (is_blank(body.get(), body ? size : 0)) {
    self->show(FailureCause::kServiceError, self->current_url());
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
  auto* self = static_cast<PageRecovery*>(data);
  if (load == WEBKIT_LOAD_COMMITTED) {
    self->page_committed();
    return;
  }
  if (load != WEBKIT_LOAD_FINISHED || self->showing()) return;
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  if (!response || webkit_uri_response_get_status_code(response) < 400) {
    self->service_page_loaded();
    return;
  }
  webkit_web_resource_get_data(resource, nullptr, on_error_body,
                               GObjectPtr<WebKitWebView>::add_ref(view).release());
}

}  // namespace

bool shell_page_shown(WebKitWebView* webview) {
  const PageRecovery* recovery = recovery_of(webview);
  return recovery && recovery->showing();
}

void connect_page_recovery(WebKitWebView* webview, PageRecoveryOptions options) {
  auto* recovery = new PageRecovery(webview, std::move(options));
  // Handlers go with the view's dispose, before this is deleted with its data.
  g_object_set_data_full(G_OBJECT(webview), kDataKey, recovery,
                         [](gpointer data) { delete static_cast<PageRecovery*>(data); });
  connect_for_life(webview, "load-failed", on_load_failed, recovery);
  connect_for_life(webview, "load-failed-with-tls-errors", on_tls_error, recovery);
  connect_for_life(webview, "web-process-terminated", on_process_terminated, recovery);
  connect_for_life(webview, "close", on_close, recovery);
  connect_for_life(webview, "load-changed", on_load_changed, recovery);
}

}  // namespace bc

#include "webview/window/page_scripts.hpp"

#include "bridge/reply_scripts.hpp"

namespace bc {
namespace {

// A page that sends without pause must still get its answers: past these, what waits goes out
// without waiting for the burst to end.
constexpr std::size_t kMaxWaitingScripts = 512;
constexpr std::size_t kMaxWaitingBytes = 1024 * 1024;

// An idle priority: the messages of a burst that have already arrived are handled first, so
// their answers share one evaluation; still ahead of GTK's redraw (G_PRIORITY_HIGH_IDLE + 20), so
// an answer does not wait for a frame.
constexpr int kFlushPriority = G_PRIORITY_HIGH_IDLE + 10;

}  // namespace

PageScripts::~PageScripts() {
  if (idle_) g_source_remove(idle_);
}

void PageScripts::add(WebKitWebView* webview, std::string script) {
  webview_ = webview;
  waiting_bytes_ += script.size();
  waiting_.push_back(std::move(script));
  if (!committed_) return;
  if (!idle_) {
    // The idle source marks the burst: what comes while it is pending waits for it.
    evaluate_waiting();
    idle_ = g_idle_add_full(kFlushPriority, on_idle, this, nullptr);
    return;
  }
  if (waiting_.size() >= kMaxWaitingScripts || waiting_bytes_ >= kMaxWaitingBytes) {
    evaluate_waiting();
  }
}

void PageScripts::page_committed(WebKitWebView* webview) {
  if (committed_) return;
  committed_ = true;
  webview_ = webview;
  flush();
}

void PageScripts::flush() {
  if (idle_) {
    g_source_remove(idle_);
    idle_ = 0;
  }
  evaluate_waiting();
}

void PageScripts::evaluate_waiting() {
  if (!committed_ || !webview_ || waiting_.empty()) return;
  const std::string script = joined_scripts(waiting_);
  waiting_.clear();
  waiting_bytes_ = 0;
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean PageScripts::on_idle(gpointer self) {
  auto* scripts = static_cast<PageScripts*>(self);
  scripts->idle_ = 0;
  scripts->evaluate_waiting();
  return G_SOURCE_REMOVE;
}

}  // namespace bc

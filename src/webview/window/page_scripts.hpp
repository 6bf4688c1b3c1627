// Scripts the shell runs in a window's page: answers to calls that came as script messages, and
// page events. Handing a script to the engine costs the main thread about as much as the whole
// rest of a call, so the scripts made while the main loop works through one burst (a page's
// batch of calls, say) go to the page as one evaluation, in the order they were made, once the
// burst has been handled. The first script of a burst goes at once: a lone answer, the common
// case, does not wait for the loop to go idle. Scripts made before the first page has committed
// wait for it.
#pragma once
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>
#include <vector>

namespace bc {

class PageScripts {
 public:
  PageScripts() = default;
  PageScripts(const PageScripts&) = delete;
  PageScripts& operator=(const PageScripts&) = delete;
  ~PageScripts();

  void add(WebKitWebView* webview, std::string script);
  // The first page has committed: what waited for it runs now, and so does what comes later.
  void page_committed(WebKitWebView* webview);
  // Runs what waits at once, for a window about to go.
  void flush();

 private:
  static gboolean on_idle(gpointer self);
  void evaluate_waiting();

  WebKitWebView* webview_ = nullptr;
  bool committed_ = false;
  std::vector<std::string> waiting_;
  std::size_t waiting_bytes_ = 0;
  guint idle_ = 0;
};

}  // namespace bc

// What the shell knows of the page in a web view: the origin of the document the engine has
// committed, and what that web view has in flight on each path. Every bridge check reads this
// record, never the view's address, which already names the next page while a navigation is
// under way and names the failed address while the shell's own page is shown. Main thread.
#pragma once
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/call_budget.hpp"

namespace bc {

struct PageRecord {
  // scheme://host[:port] of the committed document; empty until one has committed.
  std::string committed_origin;
  // Numbers the committed documents, across every view of the process: a later one has a
  // larger number. 0 until one has committed.
  std::uint64_t document = 0;
  std::shared_ptr<CallBudget> scheme_calls = std::make_shared<CallBudget>();
  std::shared_ptr<CallBudget> message_calls = std::make_shared<CallBudget>();
};

// Starts recording for `webview`: at each committed load, the origin of the document the engine
// committed (the main resource's address, which for the shell's own page is its shell:// address
// while the view reports the address that failed). Call once, before the first load and before
// anything else that reads the record at a commit connects to the view.
void track_committed_page(WebKitWebView* webview);

// The record of `webview`; an empty one for a view that is not tracked.
const PageRecord& page_record(WebKitWebView* webview);

}  // namespace bc

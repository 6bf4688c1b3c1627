// The window a bridge call comes from, found the same way for both engine adapters. Main thread.
#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "bridge/admission.hpp"

namespace bc {

class AppContext;
struct PageRecord;

// The label of the window showing `webview`; nullopt when no live window shows it. `webview` is
// only compared, never used, so a stale pointer is safe.
std::optional<std::string> window_showing(AppContext& app, WebKitWebView* webview);

// What a call from `webview`, shown in the window `label`, is judged against on one path.
Gate gate_for(const AppContext& app, const PageRecord& record, const std::string& label,
              const std::shared_ptr<CallBudget>& budget);

}  // namespace bc

// A small panel of the shell's own over the lower end of a page, clear of the page's title bar
// and its controls: each running download of the page with its name, its progress and Cancel.
// It goes away a few seconds after the last one has ended; until then an ended one says how it
// ended, and a saved one offers Open and Show in folder. Main thread.
#pragma once
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bc {

// Once per web view, into the overlay whose main child the web view is; the panel lives there.
void add_download_panel(GtkOverlay* overlay);

// Shows a download of `webview`'s page under `name`. `cancel` runs when the user chooses Cancel.
// Nothing happens when the view has no panel.
void panel_download_started(WebKitWebView* webview, WebKitDownload* download,
                            const std::string& name, std::function<void()> cancel);

// What has arrived of a download shown in a panel.
void panel_download_progress(WebKitDownload* download, std::uint64_t received,
                             std::optional<std::uint64_t> total);

// The download has ended: `status` says how, and `saved` is where its file is, when one was
// kept; the row then shows the name it was saved under. The download is not referred to again.
void panel_download_ended(WebKitDownload* download, const std::string& status,
                          const std::string& saved);

}  // namespace bc

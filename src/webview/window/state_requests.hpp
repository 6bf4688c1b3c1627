// Maximize, restore and fullscreen requests that a Wayland compositor does not lose.
//
// On Wayland the window learns of a new state from a configure, acknowledges it at once and
// commits the frame drawn for it a little later. A compositor may compare a state request with the
// state of the last committed frame: weston does, so a restore sent between the acknowledgement
// and that commit finds "not maximized" on record, is taken for no change and is never answered.
// A page that toggles maximize twice in quick succession would see the second toggle do nothing.
// So while a state change is being committed, requests wait for the frame after it; so do requests
// made before the compositor has first configured a newly shown window.
#pragma once
#include <gtk/gtk.h>

#include <functional>

namespace bc {

// Follows the window's state changes; once per window, before it is shown.
void track_state_commits(GtkWindow* window);

// Runs `request` (one that calls gtk_window_maximize, gtk_window_unmaximize, ...) now, or, on
// Wayland while the frame for a state change or for the first configure is still to be
// committed, right after that commit.
// Requests keep their order. Main thread only.
void request_state_change(GtkWindow* window, std::function<void()> request);

}  // namespace bc

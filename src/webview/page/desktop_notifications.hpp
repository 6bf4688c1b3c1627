// Notifications shown by the desktop's notification service (org.freedesktop.Notifications on
// the session bus), with actions that call back into the shell. Main thread only.
#pragma once
#include <glib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bc {

struct DesktopNotification {
  std::string summary;
  std::string body;
  // Action keys and their labels, shown as buttons; the key "default" is a click on the
  // notification itself.
  std::vector<std::pair<std::string, std::string>> actions;
  // Called with the key of the action the user chose, until the notification is gone from the
  // desktop.
  std::function<void(const std::string& key)> on_action;
};

// The name the notifications carry, and the icon and desktop entry they point to.
void set_notification_identity(const std::string& app_name, const std::string& identifier);

// Sends the notification. `sent` gets the service's id for it, or 0 when there is no service
// or it refused; a notification that was not sent calls no handler of its own.
void show_desktop_notification(DesktopNotification notification,
                               std::function<void(guint32 id)> sent = {});

// Withdraws a notification sent earlier.
void close_desktop_notification(guint32 id);

}  // namespace bc

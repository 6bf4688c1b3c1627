// A desktop notification service for tests: owns org.freedesktop.Notifications on the test
// desktop's private session bus, over a connection of its own, and records every Notify call.
// It is served from the default main context, so it answers while the test pumps the loop.
#pragma once
#include <gio/gio.h>

#include <string>
#include <vector>

namespace bc::test {

struct RecordedNotification {
  guint32 id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // keys and labels in turn, as sent
};

class FakeNotifications {
 public:
  // Connects and claims the name; throws std::runtime_error when it cannot.
  FakeNotifications();
  ~FakeNotifications();
  FakeNotifications(const FakeNotifications&) = delete;
  FakeNotifications& operator=(const FakeNotifications&) = delete;

  // Whether the name is ours yet (claiming it takes a round trip).
  bool owned() const { return owned_; }
  const std::vector<RecordedNotification>& received() const { return received_; }
  // The ids the program withdrew (CloseNotification), in order.
  const std::vector<guint32>& closed() const { return closed_; }
  // What GetCapabilities answers from now on ("actions" and "body" at first).
  void set_capabilities(std::vector<std::string> capabilities) {
    capabilities_ = std::move(capabilities);
  }
  // Signals that the user chose an action of a notification, as a real service does.
  void invoke_action(guint32 id, const std::string& key);

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation*, gpointer);

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  guint32 next_id_ = 1;
  std::vector<RecordedNotification> received_;
  std::vector<guint32> closed_;
  std::vector<std::string> capabilities_{"actions", "body"};
};

}  // namespace bc::test

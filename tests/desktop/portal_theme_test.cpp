// The desktop's light or dark preference, read from a settings portal that the session bus only
// starts on demand (nothing else in the test desktop starts it), and followed while it changes.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "core/gobject_ptr.hpp"
#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// Every theme change the window reports, in order: true for dark.
class ThemeRecorder : public Plugin {
 public:
  explicit ThemeRecorder(std::vector<bool>& seen) : seen_(seen) {}
  std::string name() const override { return "theme-recorder"; }
  void on_event(AppContext&, LifecycleEvent& event) override {
    if (event.kind == LifecycleEvent::Kind::kWindowEvent &&
        event.event->kind == WindowEvent::Kind::kThemeChanged) {
      seen_.push_back(event.event->dark);
    }
  }

 private:
  std::vector<bool>& seen_;
};

// Runs a step of the test from its start hook, which comes after GTK's application start-up.
class StartStep : public Plugin {
 public:
  explicit StartStep(std::function<void()> step) : step_(std::move(step)) {}
  std::string name() const override { return "start-step"; }
  Status start(AppContext&, const Json&) override {
    step_();
    return ok_status();
  }

 private:
  std::function<void()> step_;
};

bool prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

void set_prefers_dark(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

GVariant* bus_call(const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* body) {
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  GError* raw_error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus.get(), destination, path, interface, method, body, nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &raw_error);
  const GErrorPtr error(raw_error);
  EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
  return reply;
}

class PortalThemeTest : public ::testing::Test {
 protected:
  // The portal becomes activatable, answering `value` after `delay` once it is asked.
  void offer_portal(unsigned value, Millis delay) {
    const std::string dir = std::string(std::getenv("BC_DESKTOP_TMP")) + "/dbus-services";
    std::ofstream(dir + "/org.freedesktop.portal.Desktop.service")
        << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" BC_FAKE_PORTAL " " << value
        << " " << delay.count() << " " << log_ << "\n";
    if (GVariant* reply = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "ReloadConfig", nullptr)) {
      g_variant_unref(reply);
    }
  }

  // GTK's application start-up starts an activatable portal itself (for a proxy of its own), so
  // the portal is offered only once that is over: the window's read is what has to start it.
  void start(bool initially_dark, std::optional<unsigned> portal, Millis delay = 300ms) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    set_prefers_dark(initially_dark);
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, "<p>page</p>"});
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    options.plugins.push_back(std::make_unique<ThemeRecorder>(themes_));
    if (portal) {
      options.plugins.push_back(
          std::make_unique<StartStep>([this, portal, delay] { offer_portal(*portal, delay); }));
    }
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
  }

  std::size_t portal_reads() {
    const std::string log = read_file(log_);
    std::size_t lines = 0;
    for (char c : log) lines += c == '\n';
    return lines;
  }

  // Waits until the portal has answered `reads` times, then a little longer for the answer to
  // be taken in.
  bool wait_for_reads(std::size_t reads) {
    const bool answered = app_->pump_until([&] { return portal_reads() >= reads; });
    app_->pump_for(500ms);
    return answered;
  }

  const std::string log_ = scratch_dir("portal") + "/reads.log";
  LocalServer server_;
  std::vector<bool> themes_;
  std::unique_ptr<TestApp> app_;
};

struct Case {
  const char* name;
  std::optional<unsigned> portal;  // the portal's color-scheme; none: no portal on the bus
  bool initially_dark;
  bool dark;
  std::vector<bool> changes;  // the theme changes the window reports, true for dark
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Each case is a test process of its own, with a bus of its own: the bus starts a portal once.
class PortalPreferenceTest : public PortalThemeTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PortalPreferenceTest, AnsweredAfterTheWindowExists) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(c.initially_dark, c.portal));
  ASSERT_NE(app_->window(), nullptr);
  if (c.portal) {
    EXPECT_TRUE(wait_for_reads(1)) << "the portal was never asked";
  } else {
    app_->pump_for(1500ms);
  }
  EXPECT_EQ(prefers_dark(), c.dark);
  EXPECT_EQ(themes_, c.changes);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalPreferenceTest,
                         ::testing::Values(Case{"Dark", 1, false, true, {true}},
                                           Case{"Light", 2, true, false, {false}},
                                           Case{"DarkUnchanged", 1, true, true, {}},
                                           Case{"LightUnchanged", 2, false, false, {}},
                                           Case{"NoPortal", std::nullopt, true, true, {}}),
                         [](const ::testing::TestParamInfo<Case>& case_info) {
                           return std::string(case_info.param.name);
                         });

TEST_F(PortalThemeTest, AChangeSignalledWhileRunningIsFollowed) {
  ASSERT_NO_FATAL_FAILURE(start(false, 2, 0ms));
  ASSERT_TRUE(wait_for_reads(1));
  ASSERT_FALSE(prefers_dark());

  for (unsigned value : {1u, 1u, 0u}) {
    if (GVariant* reply =
            bus_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     "test.FakePortal", "Set", g_variant_new("(u)", value))) {
      g_variant_unref(reply);
    }
    EXPECT_TRUE(app_->pump_until([&] { return prefers_dark() == (value == 1); })) << value;
    app_->pump_for(300ms);
  }
  // The second dark signal repeats the first and changes nothing.
  EXPECT_EQ(themes_, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace bc::test

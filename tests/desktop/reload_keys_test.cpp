// The reload keys on the service's page, pressed for real: each reload is a new request for the
// page at the server, the ones with Shift skip the cache, and the zoom keys stay the page's.
#include <gtest/gtest.h>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><body style="margin:0"><textarea id="text" style="width:400px;height:100px"></textarea>
<script>
  // Kept across reloads, so a key the page saw before a reload still shows after it.
  addEventListener('keydown', (e) => {
    if (['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
    sessionStorage.setItem('keys', (sessionStorage.getItem('keys') || '') + e.key + ' ');
  });
</script>
</body></html>)";

class ReloadKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cacheable, so only a reload that skips the cache is told to.
    server_.route(
        "/index.html",
        Response{200, "text/html; charset=utf-8", {{"Cache-Control", "max-age=3600"}}, kPage});
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
    const auto windows = windows_named("Brightcaster");
    ASSERT_EQ(windows.size(), 1u);
    const XWindow xid = windows.front();
    ASSERT_TRUE(app_->pump_until([&] { return is_viewable(xid); }));
    // A press in the text field: the keys go to the page, as when the user types there.
    const auto geometry = window_geometry(xid);
    ASSERT_TRUE(geometry);
    mouse_move(geometry->x + 50, geometry->y + 30);
    app_->pump_for(100ms);
    click(1);
    ASSERT_TRUE(app_->pump_until(
        [&] { return app_->eval_js("main", "document.activeElement.id") == Json("text"); }));
  }

  // Presses the key and waits for the page to be asked for once more; the request.
  std::optional<RecordedRequest> reload_with(const std::string& keys) {
    const std::size_t before = server_.requests_to("/index.html").size();
    key(keys);
    if (!app_->pump_until([&] { return server_.requests_to("/index.html").size() > before; })) {
      return std::nullopt;
    }
    if (!app_->wait_for_load()) return std::nullopt;
    return server_.requests_to("/index.html").back();
  }

  LocalServer server_;
  std::unique_ptr<TestApp> app_;
};

TEST_F(ReloadKeysTest, EachReloadKeyAsksTheServerAgain) {
  struct Case {
    const char* keys;
    bool skips_cache;
  };
  for (const Case& c : {Case{"F5", false}, Case{"ctrl+r", false}, Case{"shift+F5", true},
                        Case{"ctrl+shift+r", true}}) {
    SCOPED_TRACE(c.keys);
    const auto request = reload_with(c.keys);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("Cache-Control").value_or("").find("no-cache") != std::string::npos,
              c.skips_cache);
    // The shell took the key: the page never saw it.
    EXPECT_EQ(app_->eval_js("main", "sessionStorage.getItem('keys')"), Json(nullptr));
  }
}

TEST_F(ReloadKeysTest, ZoomKeysAndOtherLettersStayThePages) {
  const std::size_t before = server_.requests_to("/index.html").size();
  // Keys arrive in order, so once the last one is typed the others have been seen.
  for (const char* keys : {"ctrl+plus", "ctrl+minus", "ctrl+0", "alt+r", "r"}) key(keys);
  ASSERT_TRUE(app_->pump_until(
      [&] { return app_->eval_js("main", "document.getElementById('text').value") == "r"; }));
  EXPECT_EQ(webkit_web_view_get_zoom_level(app_->webview()), 1.0);
  EXPECT_EQ(server_.requests_to("/index.html").size(), before);
}

}  // namespace
}  // namespace bc::test

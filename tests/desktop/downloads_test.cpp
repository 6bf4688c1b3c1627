// Downloads in the real engine from local servers: each lands in the download directory under
// a name of its own beside what is already there, a transfer cut short never appears under its
// real name, an answer the view cannot show is saved, the panel over the page shows a running
// download and cancels it, a page runs three at once, a download stops before the disk is full,
// the end of the program leaves no partial file, and the desktop's notification service hears
// about each outcome.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "desktop.hpp"
#include "fake_notifications.hpp"
#include "local_server.hpp"
#include "test_app.hpp"
#include "trickle_server.hpp"

namespace bc::test {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><body>
<script>
  // Saves text the page made itself, as a web application exports a file.
  window.saveBlob = (name, text) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
    a.download = name;
    document.body.append(a);
    a.click();
    return true;
  };
  // Starts downloads in frames of their own, as many at once as it is given.
  window.startDownloads = (urls) => {
    for (const url of urls) {
      const frame = document.createElement('iframe');
      frame.src = url;
      document.body.append(frame);
    }
    return urls.length;
  };
</script>
</body></html>)";

constexpr const char* kReport = "date,posts\n2026-12-01,4\n2026-12-02,7\n";

std::string gzip(const std::string& text) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
  std::string out(text.size() + 256, '\0');
  gsize read = 0, written = 0;
  g_converter_convert(G_CONVERTER(compressor), text.data(), text.size(), out.data(), out.size(),
                      G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  g_object_unref(compressor);
  out.resize(written);
  return out;
}

// Widgets of the shell's own in a window, found by name or style class.
void collect(GtkWidget* widget, const std::function<bool(GtkWidget*)>& wanted,
             std::vector<GtkWidget*>& found) {
  if (wanted(widget)) found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child; child = child->next) {
    collect(GTK_WIDGET(child->data), wanted, found);
  }
  g_list_free(children);
}

std::vector<GtkWidget*> named(GtkWidget* root, const std::string& name) {
  std::vector<GtkWidget*> found;
  collect(
      root, [&](GtkWidget* w) { return gtk_widget_get_name(w) == name; }, found);
  return found;
}

// The text of the visible label of `style_class` in `row`.
std::string label_text(GtkWidget* row, const char* style_class) {
  std::vector<GtkWidget*> found;
  collect(
      row,
      [&](GtkWidget* w) {
        return GTK_IS_LABEL(w) && gtk_widget_get_visible(w) &&
               gtk_style_context_has_class(gtk_widget_get_style_context(w), style_class);
      },
      found);
  return found.empty() ? "" : gtk_label_get_text(GTK_LABEL(found[0]));
}

// Presses and releases the first mouse button over the middle of `widget`, through the X server.
void click_on(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, origin_x = 0, origin_y = 0;
  gtk_widget_translate_coordinates(widget, toplevel, gtk_widget_get_allocated_width(widget) / 2,
                                   gtk_widget_get_allocated_height(widget) / 2, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
  mouse_move(origin_x + x, origin_y + y);
  click(1);
}

class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    downloads_ = std::string(g_get_home_dir()) + "/Downloads";
    server_.route("/index.html", Response{200, "text/html; charset=utf-8", {}, kPage});
    server_.route("/report.csv",
                  Response{200,
                           "text/csv",
                           {{"Content-Disposition", "attachment; filename=\"report.csv\""}},
                           kReport});
    ASSERT_TRUE(pump_until([&] { return notifications_.owned(); }));
    TestAppOptions options;
    options.start_url = server_.url("/index.html");
    app_ = std::make_unique<TestApp>(std::move(options));
    ASSERT_TRUE(app_->start().ok());
    ASSERT_TRUE(app_->wait_for_load());
  }

  // Starts a download by sending the page to `url`, which answers with an attachment.
  void download(const std::string& url) {
    app_->eval_js("main", "(location.href = '" + url + "', true)");
  }

  bool wait_for_notifications(std::size_t count) {
    return app_->pump_until([&] { return notifications_.received().size() >= count; }, 20s);
  }

  // The names in the download directory, hidden ones included.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    if (GDir* dir = g_dir_open(downloads_.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) names.insert(name);
      g_dir_close(dir);
    }
    return names;
  }

  std::string file(const std::string& name) const { return read_file(downloads_ + "/" + name); }

  GtkWidget* panel() {
    const auto found = named(GTK_WIDGET(app_->window()->window), "bc-downloads");
    return found.size() == 1 ? found[0] : nullptr;
  }
  bool panel_shown() { return panel() && gtk_widget_get_mapped(panel()); }
  std::vector<GtkWidget*> rows() {
    GtkWidget* shown = panel();
    return shown ? named(shown, "bc-download") : std::vector<GtkWidget*>{};
  }
  // The rows whose download still runs: those that offer Cancel.
  std::vector<GtkWidget*> running_rows() {
    std::vector<GtkWidget*> running;
    for (GtkWidget* row : rows()) {
      const auto cancel = named(row, "bc-download-cancel");
      if (!cancel.empty() && gtk_widget_get_visible(cancel[0])) running.push_back(row);
    }
    return running;
  }
  std::size_t notifications_with(const std::string& summary) const {
    const auto& sent = notifications_.received();
    return static_cast<std::size_t>(std::count_if(
        sent.begin(), sent.end(), [&](const auto& n) { return n.summary == summary; }));
  }

  FakeNotifications notifications_;
  LocalServer server_;
  std::unique_ptr<TestApp> app_;
  std::string downloads_;
};

TEST_F(DownloadsTest, RepeatedDownloadsAndAPageExportNeverReplaceAFile) {
  ASSERT_EQ(g_mkdir_with_parents(downloads_.c_str(), 0755), 0);
  ASSERT_TRUE(g_file_set_contents((downloads_ + "/notes.txt").c_str(), "the user's own notes", -1,
                                  nullptr));
  for (std::size_t n = 1; n <= 3; ++n) {
    download(server_.url("/report.csv"));
    ASSERT_TRUE(wait_for_notifications(n)) << "download " << n;
  }
  ASSERT_EQ(app_->eval_js("main", "saveBlob('notes.txt', 'made by the page')"), Json(true));
  ASSERT_TRUE(wait_for_notifications(4));

  EXPECT_EQ(listing(), (std::set<std::string>{"notes.txt", "notes (1).txt", "report.csv",
                                              "report (1).csv", "report (2).csv"}));
  EXPECT_EQ(file("notes.txt"), "the user's own notes");
  EXPECT_EQ(file("notes (1).txt"), "made by the page");
  for (const char* name : {"report.csv", "report (1).csv", "report (2).csv"}) {
    EXPECT_EQ(file(name), kReport) << name;
  }
  const auto& sent = notifications_.received();
  const std::vector<std::string> bodies{"report.csv", "report (1).csv", "report (2).csv",
                                        "notes (1).txt"};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].summary, "Download finished");
    EXPECT_EQ(sent[i].body, bodies[i]);
    EXPECT_EQ(sent[i].actions,
              (std::vector<std::string>{"open", "Open", "show", "Show in folder"}));
  }
  // The page that started the downloads is still there.
  EXPECT_EQ(webkit_web_view_get_uri(app_->webview()), server_.url("/index.html"));
  // The panel offers what the notification does for each saved file, under its saved name.
  ASSERT_EQ(rows().size(), 4u);
  for (std::size_t i = 0; i < rows().size(); ++i) {
    GtkWidget* row = rows()[i];
    EXPECT_EQ(label_text(row, "name"), bodies[i]);
    EXPECT_EQ(label_text(row, "status"), "Finished");
    for (const char* button : {"bc-download-open", "bc-download-show"}) {
      const auto found = named(row, button);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_TRUE(gtk_widget_get_visible(found[0])) << button;
    }
    EXPECT_FALSE(gtk_widget_get_visible(named(row, "bc-download-cancel")[0]));
  }
}

TEST_F(DownloadsTest, ACutTransferLeavesNoFileAndAnEncodedOneCompletes) {
  TrickleOptions cut;
  cut.length = 100000;
  cut.cut_after = 40000;
  TrickleServer cutting(cut);
  download(cutting.url("/cut.bin"));
  ASSERT_TRUE(wait_for_notifications(1));
  EXPECT_EQ(notifications_.received()[0].summary, "Download failed");
  EXPECT_NE(notifications_.received()[0].body.find("cut.bin"), std::string::npos);
  EXPECT_EQ(listing(), std::set<std::string>{});

  // Coded, the body is longer than what was announced for it, and it is complete. A short text
  // gzips to more bytes than it has, so what arrives is fewer bytes than announced.
  const std::string text = "short and sweet";
  const std::string coded = gzip(text);
  ASSERT_GT(coded.size(), text.size());
  server_.route("/coded.txt", Response{200,
                                       "text/plain",
                                       {{"Content-Encoding", "gzip"},
                                        {"Content-Disposition", "attachment; filename=coded.txt"}},
                                       coded});
  download(server_.url("/coded.txt"));
  ASSERT_TRUE(wait_for_notifications(2));
  EXPECT_EQ(notifications_.received()[1].summary, "Download finished");
  EXPECT_EQ(notifications_.received()[1].body, "coded.txt");
  EXPECT_EQ(listing(), std::set<std::string>{"coded.txt"});
  EXPECT_EQ(file("coded.txt"), text);
}

}  // namespace
}  // namespace bc::test

namespace bc::test {
namespace {

// An answer the view cannot display is saved as an attachment would be, under the name that
// its Content-Disposition or else its address gives; one it can display is shown.
TEST_F(DownloadsTest, AnswersTheViewCannotShowAreSavedUnderTheirNames) {
  server_.route("/files/archive.zip", Response{200, "application/zip", {}, "PK-archive"});
  server_.route("/files/blob", Response{200, "application/octet-stream", {}, "raw bytes"});
  server_.route("/files/inline",
                Response{200,
                         "application/x-unknown-kind",
                         {{"Content-Disposition", "inline; filename=\"named.dat\""}},
                         "named data"});
  server_.route("/files/readme.txt", Response{200, "text/plain", {}, "shown as a page"});
  const std::string page = server_.url("/index.html");
  std::size_t expected = 0;
  for (const char* path : {"/files/archive.zip", "/files/blob", "/files/inline"}) {
    download(server_.url(path));
    ASSERT_TRUE(wait_for_notifications(++expected)) << path;
    EXPECT_EQ(notifications_.received().back().summary, "Download finished") << path;
    EXPECT_EQ(webkit_web_view_get_uri(app_->webview()), page) << path;
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"archive.zip", "blob", "named.dat"}));
  EXPECT_EQ(file("archive.zip"), "PK-archive");
  EXPECT_EQ(file("blob"), "raw bytes");
  EXPECT_EQ(file("named.dat"), "named data");

  download(server_.url("/files/readme.txt"));
  ASSERT_TRUE(app_->pump_until([&] {
    return webkit_web_view_get_uri(app_->webview()) == server_.url("/files/readme.txt") &&
           !webkit_web_view_is_loading(app_->webview());
  }));
  EXPECT_EQ(notifications_.received().size(), expected);
}

// A download shows in the window while it runs, with its name and what has arrived of how much,
// in the lower corner clear of the page's title bar; Cancel stops it and leaves no file and no
// notification, and the panel goes a few seconds later.
TEST_F(DownloadsTest, ARunningDownloadShowsInThePanelAndCancelLeavesNothing) {
  TrickleOptions options;
  options.length = 400u * 1024 * 1024;
  TrickleServer slow(options);
  EXPECT_FALSE(panel_shown());
  // One that has just finished: the panel stays for as long as the next one runs.
  download(server_.url("/report.csv"));
  ASSERT_TRUE(wait_for_notifications(1));
  download(slow.url("/slow.bin"));
  ASSERT_TRUE(app_->pump_until(
      [&] {
        const auto running = running_rows();
        return panel_shown() && running.size() == 1 &&
               label_text(running[0], "status").find("MB of 419.4") != std::string::npos;
      },
      20s))
      << "no progress shown";
  GtkWidget* row = running_rows()[0];
  EXPECT_EQ(label_text(row, "name"), "slow.bin");
  // Nothing to open yet.
  for (const char* button : {"bc-download-open", "bc-download-show"}) {
    EXPECT_FALSE(gtk_widget_get_visible(named(row, button)[0])) << button;
  }
  app_->pump_for(6s);
  EXPECT_TRUE(panel_shown()) << "the panel went while a download ran";
  EXPECT_EQ(running_rows().size(), 1u);

  // Lower end corner of the page, well below its top.
  GtkWidget* view = GTK_WIDGET(app_->webview());
  int x = 0, y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(panel(), view, 0, 0, &x, &y));
  EXPECT_GT(y, gtk_widget_get_allocated_height(view) / 2);
  EXPECT_GT(x, gtk_widget_get_allocated_width(view) / 2);

  const auto cancel = named(row, "bc-download-cancel");
  ASSERT_EQ(cancel.size(), 1u);
  click_on(cancel[0]);
  ASSERT_TRUE(app_->pump_until([&] { return running_rows().empty(); }));
  EXPECT_EQ(label_text(rows().back(), "status"), "Cancelled");
  EXPECT_EQ(listing(), std::set<std::string>{"report.csv"});
  EXPECT_TRUE(app_->pump_until([&] { return !panel_shown(); }, 15s));
  EXPECT_EQ(notifications_.received().size(), 1u) << "a cancel is not notified";
  EXPECT_EQ(listing(), std::set<std::string>{"report.csv"});
}

// A page runs three downloads at once; the ones it starts past that are refused, told once for
// the burst. At the end of the program the running ones stop and leave no file.
TEST_F(DownloadsTest, PastThreeAtOnceDownloadsAreRefusedAndTheEndLeavesNoPartialFile) {
  TrickleServer endless({});
  Json urls = Json::array();
  for (int n = 1; n <= 5; ++n) urls.push_back(endless.url("/endless-" + std::to_string(n)));
  ASSERT_EQ(app_->eval_js("main", "startDownloads(" + dump_json(urls) + ")"), Json(5));
  ASSERT_TRUE(app_->pump_until(
      [&] {
        return endless.answered() == 5 && running_rows().size() == 3 &&
               notifications_with("Download refused") == 1;
      },
      20s))
      << running_rows().size() << " running, " << notifications_.received().size()
      << " notifications";
  const auto& refused = notifications_.received()[0];
  EXPECT_NE(refused.body.find("this page already runs 3 downloads"), std::string::npos)
      << refused.body;
  // The files of the three that run, the shell's hidden ones and the engine's beside them.
  EXPECT_TRUE(app_->pump_until([&] { return listing().size() >= 3; }));
  for (const auto& name : listing()) EXPECT_EQ(name.rfind(".download-", 0), 0u) << name;

  // Nothing else is refused or told meanwhile.
  app_->pump_for(500ms);
  EXPECT_EQ(notifications_.received().size(), 1u);
  EXPECT_EQ(running_rows().size(), 3u);

  EXPECT_EQ(app_->finish(), 0);
  EXPECT_EQ(listing(), std::set<std::string>{});
}

}  // namespace
}  // namespace bc::test

namespace bc::test {
namespace {

// A small file system of its own at `path` (root only), gone again with the object.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, std::size_t bytes) : path_(path) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A download stops before it leaves the disk with less than 256 MiB free, and is removed; the
// notification says why. Known beforehand when the length is announced, found as the data
// comes when it is not.
TEST_F(DownloadsTest, ADownloadThatWouldFillTheDiskStopsAndSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ASSERT_EQ(g_mkdir_with_parents(downloads_.c_str(), 0755), 0);
  SmallDisk disk(downloads_, 260u * 1024 * 1024);
  ASSERT_TRUE(disk.mounted());
  struct Case {
    const char* name;
    std::optional<std::size_t> length;
  };
  std::size_t told = 0;
  for (const Case& c : {Case{"open-ended.bin", {}}, Case{"announced.bin", 100u * 1024 * 1024}}) {
    SCOPED_TRACE(c.name);
    TrickleOptions options;
    options.length = c.length;
    options.chunk = 256 * 1024;
    options.pause = 10ms;
    TrickleServer server(options);
    download(server.url(std::string("/") + c.name));
    ASSERT_TRUE(wait_for_notifications(++told));
    const auto& stopped = notifications_.received().back();
    EXPECT_EQ(stopped.summary, "Download stopped");
    EXPECT_EQ(stopped.body, std::string(c.name) +
                                ": stopped, as it would leave less than 268.4\u00a0MB free on "
                                "the disk");
    EXPECT_TRUE(app_->pump_until([&] { return running_rows().empty(); }));
    ASSERT_FALSE(rows().empty());
    EXPECT_EQ(label_text(rows().back(), "status"), "Stopped: not enough free space");
    EXPECT_EQ(listing(), std::set<std::string>{});
  }
}

}  // namespace
}  // namespace bc::test

namespace bc::test {
namespace {

// A complete download whose name and every numbered one are taken is kept under a visible name
// of its own, and the notification and the panel name that file.
TEST_F(DownloadsTest, ACompleteDownloadWithEveryNameTakenIsKeptUnderOneOfItsOwn) {
  ASSERT_EQ(g_mkdir_with_parents(downloads_.c_str(), 0755), 0);
  ASSERT_TRUE(g_file_set_contents((downloads_ + "/report.csv").c_str(), "", 0, nullptr));
  for (int n = 1; n <= 10000; ++n) {
    const std::string taken = downloads_ + "/report (" + std::to_string(n) + ").csv";
    ASSERT_TRUE(g_file_set_contents(taken.c_str(), "", 0, nullptr));
  }
  download(server_.url("/report.csv"));
  ASSERT_TRUE(wait_for_notifications(1));
  const auto& kept = notifications_.received()[0];
  EXPECT_EQ(kept.summary, "Download saved under another name");
  EXPECT_TRUE(
      g_regex_match_simple("^report \\([A-Za-z0-9]{6}\\)\\.csv \\(no free name for "
                           "report\\.csv in .*\\)$",
                           kept.body.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT))
      << kept.body;
  const std::string saved = kept.body.substr(0, kept.body.find(".csv") + 4);
  EXPECT_EQ(file(saved), kReport);
  EXPECT_EQ(kept.actions, (std::vector<std::string>{"open", "Open", "show", "Show in folder"}));
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(label_text(rows()[0], "name"), saved);
  EXPECT_EQ(label_text(rows()[0], "status"), "Saved as " + saved);
  EXPECT_EQ(listing().size(), 10002u);
}

// The panel keeps the newest six; the oldest ended ones go first.
TEST_F(DownloadsTest, ThePanelKeepsSixRows) {
  for (std::size_t n = 1; n <= 8; ++n) {
    download(server_.url("/report.csv"));
    ASSERT_TRUE(wait_for_notifications(n)) << n;
  }
  std::vector<std::string> shown;
  for (GtkWidget* row : rows()) shown.push_back(label_text(row, "name"));
  EXPECT_EQ(shown,
            (std::vector<std::string>{"report (2).csv", "report (3).csv", "report (4).csv",
                                      "report (5).csv", "report (6).csv", "report (7).csv"}));
  EXPECT_EQ(listing().size(), 8u);
}

}  // namespace
}  // namespace bc::test

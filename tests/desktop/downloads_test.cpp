// Downloads in the real engine from a local server: each lands in the download directory under
// a name of its own beside what is already there, a transfer cut short never appears under its
// real name, and the desktop's notification service hears about both outcomes.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "desktop.hpp"
#include "fake_notifications.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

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

// Announces `announced` bytes of an attachment, sends `sent` of them and closes the connection.
class CuttingServer {
 public:
  CuttingServer(std::size_t announced, std::size_t sent) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cutting server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, announced, sent] {
      while (!stopping_) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Content-Disposition: attachment; filename=\"cut.bin\"\r\nContent-Length: " +
            std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
        const std::string body(sent, 'x');
        (void)!write(client, head.data(), head.size());
        (void)!write(client, body.data(), body.size());
        close(client);
      }
    });
  }
  ~CuttingServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int listener_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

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
}

TEST_F(DownloadsTest, ACutTransferLeavesNoFileAndAnEncodedOneCompletes) {
  CuttingServer cutting(100000, 40000);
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

#include "test_app.hpp"

#include <stdexcept>
#include <thread>

#include "app/invoke_key.hpp"
#include "bridge/script_assembly.hpp"

namespace bc::test {

namespace {

// What an evaluation left behind; shared with the callback, which may come after a timeout.
struct Evaluation {
  bool done = false;
  std::string json;
  std::string error;
};

void evaluation_finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* evaluation = static_cast<std::shared_ptr<Evaluation>*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value) {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      (*evaluation)->json = text;
      g_free(text);
    } else {
      (*evaluation)->json = "null";  // JSON.stringify gives undefined for undefined and functions
    }
    g_object_unref(value);
  } else {
    (*evaluation)->error = error->message;
    g_error_free(error);
  }
  (*evaluation)->done = true;
  delete evaluation;
}

}  // namespace

TestApp::TestApp(TestAppOptions options) {
  ConfigRecord config = config_for(options.start_url);
  if (options.configure) options.configure(config);
  auto key = make_invoke_key();
  if (!key) throw std::runtime_error("no invoke key: " + key.error());
  std::string invoke_script = render_bridge_world_script(*key);
  app_ = std::make_unique<Application>(std::move(config), build_package_info(), std::move(*key),
                                       std::move(invoke_script), std::move(options.plugins));
}

TestApp::~TestApp() {
  if (!launched_ || finished_) return;
  for (const auto& label : app_->windows().labels()) app_->close_window(label);
  pump_until([] { return false; }, 5s);
  finish();
}

ConfigRecord TestApp::config_for(const std::string& start_url) {
  ConfigRecord config = build_config_record(kTestServiceHost);
  config.start_url = start_url;
  return config;
}

Status TestApp::start() {
  if (auto status = app_->build(); !status) return status;
  if (auto status = app_->launch(); !status) return status;
  launched_ = true;
  return ok_status();
}

bool TestApp::pump_until(const std::function<bool()>& done, Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (!ended_ && g_main_context_pending(nullptr)) ended_ = !app_->iterate(false);
    if (done()) return true;
    if (ended_ || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
    if (!ended_) ended_ = !app_->iterate(false);
  }
}

void TestApp::pump_for(Millis duration) {
  pump_until([] { return false; }, duration);
}

int TestApp::finish() {
  if (finished_) return 0;
  finished_ = true;
  return app_->finish();
}

WindowEntry* TestApp::window(const std::string& label) {
  return app_->windows().find(label);
}

WebKitWebView* TestApp::webview(const std::string& label) {
  WindowEntry* entry = window(label);
  return entry ? entry->webview : nullptr;
}

bool TestApp::wait_for_load(const std::string& label, Millis timeout) {
  return pump_until(
      [&] {
        WebKitWebView* view = webview(label);
        return view && webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view);
      },
      timeout);
}

Json TestApp::eval_js(const std::string& label, const std::string& script, Millis timeout,
                      const char* world) {
  WebKitWebView* view = webview(label);
  if (!view) throw std::runtime_error("no web view " + label);
  // The script is an expression; a promise it gives is awaited before it is serialised.
  const std::string body = "return JSON.stringify(await (" + script + "\n));";
  auto evaluation = std::make_shared<Evaluation>();
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, world, nullptr,
                                                 nullptr, evaluation_finished,
                                                 new std::shared_ptr<Evaluation>(evaluation));
  if (!pump_until([&] { return evaluation->done; }, timeout)) {
    throw std::runtime_error("script did not finish: " + script);
  }
  if (!evaluation->error.empty()) throw std::runtime_error(evaluation->error);
  auto value = parse_json(evaluation->json);
  if (!value) throw std::runtime_error("script result is not JSON: " + value.error());
  return std::move(*value);
}

void TestApp::record_commits(const std::string& label) {
  WebKitWebView* view = webview(label);
  if (!view) throw std::runtime_error("no web view " + label);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     const char* uri = webkit_web_view_get_uri(v);
                     static_cast<std::vector<std::string>*>(data)->push_back(uri ? uri : "");
                   }),
                   &committed_);
}

}  // namespace bc::test

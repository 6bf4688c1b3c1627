#include "webview/page/web_context.hpp"

#include <cstring>
#include <map>
#include <memory>

#include "config/places.hpp"
#include "webview/engine_refs.hpp"
#include "webview/page/logic/private_storage.hpp"

namespace bc {
namespace {

// Records live for the whole process, like the contexts they hold.
std::map<std::string, std::unique_ptr<WebContextRecord>>& records() {
  static auto* instance = new std::map<std::string, std::unique_ptr<WebContextRecord>>();
  return *instance;
}

bool automation_requested() {
  const char* value = g_getenv("SHELL_WEBVIEW_AUTOMATION");
  return value && std::strcmp(value, "true") == 0;
}

std::string cookie_file(const std::string& directory) {
  return directory + "/cookies";
}

// The engine's defaults suit a browser: a web process lets go of nothing until it holds a third
// of the machine's memory (at most about 1 GiB), and the memory cache is the largest the engine
// has. A long session of one service's feed of pictures grows into that. With a limit of 1 GiB a
// web process drops what it can spare (decoded images off screen, caches) from about 340 MiB on
// and more firmly from 512 MiB; the kill threshold stays off. The document browser's cache model
// keeps a smaller memory cache. The page looks the same: an image dropped is decoded again when
// it comes back into view.
constexpr guint kWebProcessMemoryLimitMiB = 1024;

GObjectPtr<WebKitWebContext> context_with(WebKitWebsiteDataManager* manager) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                      "memory-pressure-settings", pressure, nullptr)));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  return context;
}

GObjectPtr<WebKitWebContext> make_context(const std::optional<std::string>& directory,
                                          bool incognito) {
  if (incognito) {
    auto manager =
        GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    return context_with(manager.get());
  }
  // No directory: the engine's own default storage, as a context without a data manager gets.
  if (!directory) return context_with(nullptr);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(webkit_website_data_manager_get_type(), "base-cache-directory",
                   directory->c_str(), "base-data-directory", directory->c_str(), nullptr)));
  if (WebKitCookieManager* cookies =
          webkit_website_data_manager_get_cookie_manager(manager.get())) {
    const std::string file = cookie_file(*directory);
    webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  }
  return context_with(manager.get());
}

}  // namespace

Result<WebContextRecord*> web_context_for(const std::string& identifier,
                                          const WindowSettings& settings) {
  std::optional<std::string> directory = settings.dataDirectory;
  if (!directory) directory = data_directory(process_env(), identifier);
  if (directory) {
    if (auto made = ensure_private_directory(*directory); !made) return Error{made.error()};
    if (!settings.incognito) {
      if (auto made = ensure_private_file(cookie_file(*directory)); !made) {
        return Error{made.error()};
      }
    }
  }
  const std::string key = (settings.incognito ? "incognito:" : "dir:") + directory.value_or("");
  auto& slot = records()[key];
  if (!slot) {
    slot = std::make_unique<WebContextRecord>();
    slot->directory = directory;
    slot->context = make_context(directory, settings.incognito);
    slot->automation_allowed = automation_requested();
    webkit_web_context_set_automation_allowed(slot->context.get(), slot->automation_allowed);
  }
  return slot.get();
}

void connect_automation(WebContextRecord& record, WebKitWebView* webview) {
  g_signal_connect_object(
      record.context.get(), "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
        const auto info = RefPtr<WebKitApplicationInfo>::adopt(webkit_application_info_new());
        webkit_application_info_set_name(info.get(), "Brightcaster");
        webkit_application_info_set_version(info.get(), 1, 0, 0);
        webkit_automation_session_set_application_info(session, info.get());
        g_signal_connect_object(session, "create-web-view",
                                G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) {
                                  return static_cast<WebKitWebView*>(v);
                                }),
                                view, GConnectFlags(0));
      }),
      webview, GConnectFlags(0));
}

}  // namespace bc

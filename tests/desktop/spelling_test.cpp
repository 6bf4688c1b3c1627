// Spelling in the page's text fields with an English locale and the English dictionary: a
// misspelt word typed for real gets the engine's spelling suggestions in its context menu. The
// dictionaries are loaded only once the caret is in a field, whether the user put it there or
// the page did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "desktop.hpp"
#include "local_server.hpp"
#include "test_app.hpp"

namespace bc::test {
namespace {

// The field to type into, each in a page of its own (`page_of`).
constexpr const char* kTextarea = R"(<textarea id="text" spellcheck="true" style="position:absolute;
  left:50px;top:50px;width:600px;height:200px;font:32px monospace;padding:0;border:0"></textarea>)";

// A composer of the kind rich editors build: an editable element rather than a form field.
constexpr const char* kEditableElement = R"(<div id="text" contenteditable="true" spellcheck="true"
  style="position:absolute;left:50px;top:50px;width:600px;height:200px;font:32px monospace;
  padding:0;border:0;outline:0"></div>)";

// The page puts the caret into the field a moment after load, with no click.
constexpr const char* kFocusLater =
    "<script>addEventListener('load', () => setTimeout(() => text.focus(), 300));</script>";

std::string page_of(const std::string& body) {
  return "<!doctype html>\n<html><body style=\"margin:0\">\n" + body + "\n</body></html>";
}

// What a context menu offered, read when it is about to be shown; the menu itself is not shown.
struct MenuSeen {
  int menus = 0;
  std::vector<std::string> guesses;
};

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  auto* seen = static_cast<MenuSeen*>(data);
  ++seen->menus;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (webkit_context_menu_item_get_stock_action(entry) ==
        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
      GtkAction* action = nullptr;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      action = webkit_context_menu_item_get_action(entry);
      seen->guesses.emplace_back(action ? gtk_action_get_label(action) : "");
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }
  return TRUE;
}

// What was typed, from a form field or an editable element (where a space typed last is a
// no-break space).
constexpr const char* kTypedText = R"((e => ('value' in e ? e.value : e.textContent)
    .replace(/\u00a0/g, ' '))(document.getElementById('text')))";

struct Case {
  const char* name;
  std::string page;
  bool click_into_field;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Spelling : public ::testing::TestWithParam<Case> {};

TEST_P(Spelling, AMisspeltWordGetsSuggestionsOnceTheCaretIsInAField) {
  // Before anything reads the user's languages.
  g_setenv("LANG", "en_US.UTF-8", TRUE);
  g_unsetenv("LANGUAGE");
  g_unsetenv("LC_ALL");
  g_unsetenv("LC_MESSAGES");
  LocalServer server;
  server.route("/index.html", Response{200, "text/html; charset=utf-8", {}, GetParam().page});
  TestAppOptions options;
  options.start_url = server.url("/index.html");
  TestApp app(std::move(options));
  ASSERT_TRUE(app.start().ok());
  ASSERT_TRUE(app.wait_for_load());
  const auto windows = windows_named("Brightcaster");
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(app.pump_until([&] { return is_viewable(windows.front()); }));
  const auto origin = window_geometry(windows.front());
  ASSERT_TRUE(origin);
  MenuSeen seen;
  g_signal_connect(app.webview(), "context-menu", G_CALLBACK(on_context_menu), &seen);
  WebKitWebContext* context = webkit_web_view_get_context(app.webview());
  EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(context))
      << "the dictionaries were loaded before anything was edited";

  if (GetParam().click_into_field) {
    mouse_move(origin->x + 300, origin->y + 150);
    app.pump_for(100ms);
    click(1);
  }
  ASSERT_TRUE(app.pump_until(
      [&] { return app.eval_js("main", "document.activeElement.id") == Json("text"); }));
  // Typed for real into the field.
  run_command({"xdotool", "type", "--delay", "30", "wrold "});
  ASSERT_TRUE(app.pump_until([&] { return app.eval_js("main", kTypedText) == "wrold "; }));
  EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(context));

  // A right press on the word; the menu comes once the engine has looked at the word.
  mouse_move(origin->x + 50 + 40, origin->y + 50 + 16);
  app.pump_for(100ms);
  click(3);
  ASSERT_TRUE(app.pump_until([&] { return seen.menus > 0; }));
  EXPECT_FALSE(seen.guesses.empty());
  EXPECT_NE(std::find(seen.guesses.begin(), seen.guesses.end(), "world"), seen.guesses.end())
      << ::testing::PrintToString(seen.guesses);
}

INSTANTIATE_TEST_SUITE_P(Field, Spelling,
                         ::testing::Values(Case{"ClickedByTheUser", page_of(kTextarea), true},
                                           Case{"EditableElement", page_of(kEditableElement), true},
                                           Case{"FocusedByThePage",
                                                page_of(std::string(kTextarea) + kFocusLater),
                                                false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace bc::test

/*
 * Picks the spell-checking dictionaries that fit the user's locale and switches checking on once
 * editing starts. A one-time handler on a view's editor state sets this off: installed
 * dictionaries are listed, matched to GLib's language names and handed to the view's web context.
 * The enabled flag on that context is what views sharing it have in common, so a later view finds
 * it set and loads nothing again.
 */
#include "webview/page/spelling.hpp"

#include <glib.h>

#include <algorithm>

namespace bc {
namespace {

// "de_DE.UTF-8@euro" gives "de_DE".
std::string language_tag(const std::string& locale_name) {
  const auto end = locale_name.find_first_of(".@");
  return locale_name.substr(0, end);
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names,
                                            const std::vector<std::string>& dictionaries) {
  std::vector<std::string> wanted;
  for (const auto& name : locale_names) {
    const std::string tag = language_tag(name);
    // Two locale names can shrink to one tag: "de_DE.UTF-8" and "de_DE" both become "de_DE", kept
    // once at its first, most preferred place.
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    if (!contains(wanted, tag)) wanted.push_back(tag);
  }
  if (wanted.empty()) wanted = {"en_US", "en"};

  std::vector<std::string> chosen;
  auto take = [&](const std::string& dictionary) {
    if (!contains(chosen, dictionary)) chosen.push_back(dictionary);
  };
  for (const auto& tag : wanted) {
    if (contains(dictionaries, tag)) {
      take(tag);
      continue;
    }
    // A tag with a country that isn't installed is skipped, not swapped for a sibling. After
    // "de_CH" fails here, a bare "de" later in the list can still take "de_AT".
    if (tag.find('_') != std::string::npos) continue;
    // A bare language: any dictionary of it will do, unless one was already taken.
    const std::string prefix = tag + "_";
    const bool have_one = std::any_of(chosen.begin(), chosen.end(), [&](const std::string& d) {
      return d.rfind(prefix, 0) == 0;
    });
    if (have_one) continue;
    for (const auto& dictionary : dictionaries) {
      if (dictionary.rfind(prefix, 0) == 0) {
        take(dictionary);
        break;
      }
    }
  }
  return chosen;
}

std::vector<std::string> installed_dictionaries() {
  std::vector<std::string> found;
  for (const char* directory : {"/usr/share/hunspell", "/usr/share/myspell"}) {
    GDir* dir = g_dir_open(directory, 0, nullptr);
    if (!dir) continue;
    while (const char* entry = g_dir_read_name(dir)) {
      const std::string file = entry;
      if (!g_str_has_suffix(entry, ".dic")) continue;
      const std::string name = file.substr(0, file.size() - 4);
      if (!name.empty() && !contains(found, name)) found.push_back(name);
    }
    g_dir_close(dir);
  }
  // A directory lists its entries in no fixed order, and a bare language takes the first match, so
  // sorting keeps that choice stable between runs.
  std::sort(found.begin(), found.end());
  return found;
}

namespace {

// Loads the dictionaries; they hold several MiB, so only once someone edits.
void enable_spelling(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  const auto languages = spelling_languages(names, installed_dictionaries());
  if (languages.empty()) return;
  std::vector<const char*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  // The engine reads the list up to this null. The other entries point into `languages`, which
  // must stay unchanged until the call below returns.
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

// The engine offers pasting only while the caret is in something editable: the first time it
// does, the view's context gets its dictionaries, before the first key reaches the field.
void on_editor_state_changed(WebKitEditorState* state, gpointer data) {
  if (!webkit_editor_state_is_paste_available(state)) return;
  // Disconnecting before the work means it is tried once per view, even when no dictionary fits.
  g_signal_handlers_disconnect_by_func(state, reinterpret_cast<gpointer>(on_editor_state_changed),
                                       data);
  WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(data));
  if (!webkit_web_context_get_spell_checking_enabled(context)) enable_spelling(context);
}

}  // namespace

void enable_spelling_when_editing(WebKitWebView* webview) {
  g_signal_connect_object(webkit_web_view_get_editor_state(webview), "changed",
                          G_CALLBACK(on_editor_state_changed), webview, G_CONNECT_DEFAULT);
}

}  // namespace bc

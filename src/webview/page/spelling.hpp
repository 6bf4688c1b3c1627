// Spelling in the page's editable fields, in the languages of the user's locale that have a
// dictionary installed.
#pragma once
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace bc {

// The dictionaries to check with, in the order of the user's languages. `locale_names` are the
// user's language names, most preferred first, as GLib gives them ("de_DE.UTF-8", "de_DE",
// "de", "C"); `dictionaries` the installed dictionary names ("en_US", "de_DE"). A language
// without a country takes the first dictionary of that language. With no language but C or
// POSIX, English is taken. Pure.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names,
                                            const std::vector<std::string>& dictionaries);

// The dictionaries installed for the spelling engine's Hunspell back end.
std::vector<std::string> installed_dictionaries();

// Turns spelling on for the view's context, in the user's languages, the first time the caret
// enters something editable in the view: the dictionaries take several MiB that a session
// which never edits need not hold. Left off when no language has a dictionary.
void enable_spelling_when_editing(WebKitWebView* webview);

}  // namespace bc

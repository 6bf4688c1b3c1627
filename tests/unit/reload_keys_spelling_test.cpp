// The reload keys the window takes before its page, and the spelling dictionaries chosen for
// the user's languages.
#include <gtest/gtest.h>

#include "webview/page/reload_keys.hpp"
#include "webview/page/spelling.hpp"

namespace bc {
namespace {

TEST(ReloadKeys, WhichPressesReload) {
  struct Case {
    guint keyval;
    unsigned state;
    ReloadKey key;
  };
  const auto ctrl = GDK_CONTROL_MASK;
  const auto shift = GDK_SHIFT_MASK;
  const Case cases[] = {
      {GDK_KEY_F5, 0, ReloadKey::kReload},
      {GDK_KEY_r, ctrl, ReloadKey::kReload},
      {GDK_KEY_F5, shift, ReloadKey::kReloadBypassingCache},
      {GDK_KEY_R, ctrl | shift, ReloadKey::kReloadBypassingCache},
      // Lock keys do not change what a key means.
      {GDK_KEY_r, ctrl | GDK_LOCK_MASK | GDK_MOD2_MASK, ReloadKey::kReload},
      {GDK_KEY_R, ctrl | GDK_LOCK_MASK, ReloadKey::kReload},
      // Typing an r, or an r with another modifier, is the page's.
      {GDK_KEY_r, 0, ReloadKey::kNone},
      {GDK_KEY_R, shift, ReloadKey::kNone},
      {GDK_KEY_r, ctrl | GDK_MOD1_MASK, ReloadKey::kNone},
      {GDK_KEY_F5, ctrl, ReloadKey::kNone},
      {GDK_KEY_F5, GDK_MOD1_MASK, ReloadKey::kNone},
      // No zoom keys.
      {GDK_KEY_plus, ctrl, ReloadKey::kNone},
      {GDK_KEY_minus, ctrl, ReloadKey::kNone},
      {GDK_KEY_0, ctrl, ReloadKey::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reload_key_of(c.keyval, static_cast<GdkModifierType>(c.state)), c.key)
        << gdk_keyval_name(c.keyval) << " state " << c.state;
  }
}

TEST(Spelling, DictionariesFollowTheUserLanguages) {
  const std::vector<std::string> installed{"de_AT", "de_DE", "en_GB", "en_US", "fr_FR"};
  struct Case {
    std::vector<std::string> locale_names;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE"}},
      {{"en_GB.UTF-8", "en_GB", "en", "C"}, {"en_GB"}},
      // A bare language takes its first dictionary; a country without one takes none.
      {{"fr", "C"}, {"fr_FR"}},
      {{"pt_BR.UTF-8", "pt_BR", "pt", "C"}, {}},
      // Several languages (LANGUAGE=de:en), each once.
      {{"de_AT", "de", "en", "C"}, {"de_AT", "en_GB"}},
      // The C locale only: English.
      {{"C"}, {"en_US"}},
      {{"C.UTF-8", "C"}, {"en_US"}},
      {{"POSIX"}, {"en_US"}},
      // A modifier is no part of the language.
      {{"de_DE@euro", "de"}, {"de_DE"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spelling_languages(c.locale_names, installed), c.chosen) << c.locale_names[0];
  }
  EXPECT_EQ(spelling_languages({"C"}, {"en_AU"}), (std::vector<std::string>{"en_AU"}));
  EXPECT_TRUE(spelling_languages({"C"}, {"de_DE"}).empty());
  EXPECT_TRUE(spelling_languages({"en_US.UTF-8", "en"}, {}).empty());
}

}  // namespace
}  // namespace bc

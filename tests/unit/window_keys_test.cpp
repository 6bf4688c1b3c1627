// The keys the window takes before its page, the find bar's keys, and what the find bar says.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "webview/page/logic/find_matches.hpp"
#include "webview/page/logic/window_keys.hpp"
#include "webview/page/window_keys.hpp"

namespace bc {
namespace {

// The GDK macros are plain integer literals, so the casts give both sides one unsigned type and
// EXPECT_EQ does not compare signed with unsigned.
TEST(WindowKeys, KeysymsAreGdksKeyValues) {
  EXPECT_EQ(keysym::kLeft, static_cast<std::uint32_t>(GDK_KEY_Left));
  EXPECT_EQ(keysym::kRight, static_cast<std::uint32_t>(GDK_KEY_Right));
  EXPECT_EQ(keysym::kReturn, static_cast<std::uint32_t>(GDK_KEY_Return));
  EXPECT_EQ(keysym::kKeypadEnter, static_cast<std::uint32_t>(GDK_KEY_KP_Enter));
  EXPECT_EQ(keysym::kEscape, static_cast<std::uint32_t>(GDK_KEY_Escape));
  EXPECT_EQ(keysym::kBack, static_cast<std::uint32_t>(GDK_KEY_Back));
  EXPECT_EQ(keysym::kForward, static_cast<std::uint32_t>(GDK_KEY_Forward));
}

// Every row sends a raw GDK state through key_modifiers_of and the result through window_key_of,
// so a wrong result can come from either step. Lock bits must vanish on the way while real
// modifiers must match exactly: F with Ctrl and Caps Lock still finds, but F with Ctrl and Shift
// is left to the page.
TEST(WindowKeys, WhatEachPressMeans) {
  struct Case {
    guint keyval;
    guint state;
    WindowKey key;
  };
  // Mod1 is the bit that normally carries Alt in a GDK state.
  const guint ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  const Case cases[] = {
      {GDK_KEY_Left, alt, WindowKey::kBack},
      {GDK_KEY_Right, alt, WindowKey::kForward},
      {GDK_KEY_Back, 0, WindowKey::kBack},
      {GDK_KEY_Forward, 0, WindowKey::kForward},
      {GDK_KEY_f, ctrl, WindowKey::kFind},
      {GDK_KEY_F, ctrl | GDK_LOCK_MASK, WindowKey::kFind},  // Caps Lock
      {GDK_KEY_g, ctrl, WindowKey::kFindNext},
      {GDK_KEY_G, ctrl | shift, WindowKey::kFindPrevious},
      {GDK_KEY_p, ctrl | GDK_MOD2_MASK, WindowKey::kPrint},  // Num Lock
      {GDK_KEY_q, ctrl, WindowKey::kClose},
      {GDK_KEY_w, ctrl, WindowKey::kClose},
      // Arrows without Alt, or with more than Alt, are the page's (text selection, words).
      {GDK_KEY_Left, 0, WindowKey::kNone},
      {GDK_KEY_Left, ctrl, WindowKey::kNone},
      {GDK_KEY_Left, alt | shift, WindowKey::kNone},
      {GDK_KEY_Right, alt | ctrl, WindowKey::kNone},
      {GDK_KEY_Right, alt | GDK_SUPER_MASK, WindowKey::kNone},
      {GDK_KEY_Back, ctrl, WindowKey::kNone},
      {GDK_KEY_Forward, shift, WindowKey::kNone},
      // Letters typed, or with other modifiers, are the page's.
      {GDK_KEY_f, 0, WindowKey::kNone},
      {GDK_KEY_F, shift, WindowKey::kNone},
      {GDK_KEY_F, ctrl | shift, WindowKey::kNone},
      {GDK_KEY_f, ctrl | alt, WindowKey::kNone},
      {GDK_KEY_g, 0, WindowKey::kNone},
      {GDK_KEY_g, alt | shift | ctrl, WindowKey::kNone},
      {GDK_KEY_G, shift, WindowKey::kNone},
      {GDK_KEY_P, ctrl | shift, WindowKey::kNone},
      {GDK_KEY_q, ctrl | GDK_SUPER_MASK, WindowKey::kNone},
      {GDK_KEY_W, ctrl | shift, WindowKey::kNone},
      {GDK_KEY_w, alt, WindowKey::kNone},
      {GDK_KEY_r, ctrl, WindowKey::kNone},
      {GDK_KEY_a, ctrl, WindowKey::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_key_of(c.keyval, key_modifiers_of(c.state)), c.key)
        << gdk_keyval_name(c.keyval) << " state " << c.state;
  }
}

// Enter means the same on the main keys and the keypad, and Shift reverses its direction. Other
// modifiers turn the key into kNone, and Escape closes only when pressed without Shift. The keypad
// row carries the Num Lock bit because it must not count as a modifier.
TEST(WindowKeys, TheFindBarsOwnKeys) {
  struct Case {
    guint keyval;
    guint state;
    FindBarKey key;
  };
  const guint shift = GDK_SHIFT_MASK;
  const Case cases[] = {
      {GDK_KEY_Return, 0, FindBarKey::kNext},
      {GDK_KEY_KP_Enter, GDK_MOD2_MASK, FindBarKey::kNext},
      {GDK_KEY_Return, shift, FindBarKey::kPrevious},
      {GDK_KEY_KP_Enter, shift, FindBarKey::kPrevious},
      {GDK_KEY_Escape, 0, FindBarKey::kClose},
      {GDK_KEY_Return, GDK_CONTROL_MASK, FindBarKey::kNone},
      {GDK_KEY_Return, GDK_MOD1_MASK, FindBarKey::kNone},
      {GDK_KEY_Escape, shift, FindBarKey::kNone},
      {GDK_KEY_a, 0, FindBarKey::kNone},
      {GDK_KEY_BackSpace, 0, FindBarKey::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_bar_key_of(c.keyval, key_modifiers_of(c.state)), c.key)
        << gdk_keyval_name(c.keyval) << " state " << c.state;
  }
}

// The first argument gates the rest: when it is false the text is empty, and only when it is true
// does a count of 0 become "No matches". The last argument marks the count as a lower bound, so
// 1000 reads "1000+". The singular form belongs to exactly 1.
TEST(FindMatches, CountText) {
  EXPECT_EQ(match_count_text(false, 0, false), "");
  EXPECT_EQ(match_count_text(true, 0, false), "No matches");
  EXPECT_EQ(match_count_text(true, 1, false), "1 match");
  EXPECT_EQ(match_count_text(true, 12, false), "12 matches");
  EXPECT_EQ(match_count_text(true, 1000, true), "1000+ matches");
}

}  // namespace
}  // namespace bc

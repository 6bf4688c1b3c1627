/*
 * Maps a key value and its modifiers to a command through plain switches, keeping no state between
 * calls. Both mappings want an exact set of modifiers, so a shortcut with one more modifier held
 * gives kNone.
 */
#include "webview/page/logic/window_keys.hpp"

namespace bc {
namespace {

// A letter key as its lower-case keysym, whatever Shift or Caps Lock made of it.
std::uint32_t letter_of(std::uint32_t keyval) {
  // Only A to Z change: 'G' (0x47) becomes 'g' (0x67), so Ctrl+G still matches with Caps Lock on.
  return keyval >= 'A' && keyval <= 'Z' ? keyval - 'A' + 'a' : keyval;
}

// There is no argument for `other`, which must be off for any match: Super+Ctrl+F is not find.
bool only(KeyModifiers m, bool shift, bool ctrl, bool alt) {
  return m.shift == shift && m.ctrl == ctrl && m.alt == alt && !m.other;
}

}  // namespace

WindowKey window_key_of(std::uint32_t keyval, KeyModifiers m) {
  switch (keyval) {
    case keysym::kLeft:
      return only(m, false, false, true) ? WindowKey::kBack : WindowKey::kNone;
    case keysym::kRight:
      return only(m, false, false, true) ? WindowKey::kForward : WindowKey::kNone;
    case keysym::kBack:
      return only(m, false, false, false) ? WindowKey::kBack : WindowKey::kNone;
    case keysym::kForward:
      return only(m, false, false, false) ? WindowKey::kForward : WindowKey::kNone;
    default:
      break;
  }
  // Has to come before the Ctrl-only test below, which turns away everything with Shift held.
  if (only(m, true, true, false) && letter_of(keyval) == 'g') return WindowKey::kFindPrevious;
  if (!only(m, false, true, false)) return WindowKey::kNone;
  switch (letter_of(keyval)) {
    case 'f':
      return WindowKey::kFind;
    case 'g':
      return WindowKey::kFindNext;
    case 'p':
      return WindowKey::kPrint;
    case 'q':
    case 'w':
      return WindowKey::kClose;
    default:
      return WindowKey::kNone;
  }
}

FindBarKey find_bar_key_of(std::uint32_t keyval, KeyModifiers m) {
  switch (keyval) {
    case keysym::kReturn:
    case keysym::kKeypadEnter:
      // Ctrl+Enter or Alt+Enter passes neither test and ends as kNone.
      if (only(m, false, false, false)) return FindBarKey::kNext;
      if (only(m, true, false, false)) return FindBarKey::kPrevious;
      return FindBarKey::kNone;
    case keysym::kEscape:
      return only(m, false, false, false) ? FindBarKey::kClose : FindBarKey::kNone;
    default:
      return FindBarKey::kNone;
  }
}

}  // namespace bc

// The keys the window takes before its page: back and forward, find, print, and close (Ctrl+Q
// and Ctrl+W, the one window being the whole program), and the keys of the find bar. Free of
// GTK: key values are X keysyms, which are also GDK's key values.
#pragma once
#include <cstdint>

namespace bc {

namespace keysym {
inline constexpr std::uint32_t kLeft = 0xff51;
inline constexpr std::uint32_t kRight = 0xff53;
inline constexpr std::uint32_t kReturn = 0xff0d;
inline constexpr std::uint32_t kKeypadEnter = 0xff8d;
inline constexpr std::uint32_t kEscape = 0xff1b;
inline constexpr std::uint32_t kBack = 0x1008ff26;
inline constexpr std::uint32_t kForward = 0x1008ff27;
}  // namespace keysym

// The modifiers held with a key; lock keys (Caps Lock, Num Lock) are left out, as they do not
// change what a shortcut means. `other` is Super, Meta or Hyper.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool other = false;
};

enum class WindowKey { kNone, kBack, kForward, kFind, kFindNext, kFindPrevious, kPrint, kClose };

// What a key press means to the window. Pure.
WindowKey window_key_of(std::uint32_t keyval, KeyModifiers modifiers);

enum class FindBarKey { kNone, kNext, kPrevious, kClose };

// What a key press means while the find bar has the focus: Enter and Shift+Enter step through
// the matches and Escape closes the bar; every other key is the bar's text field's. Pure.
FindBarKey find_bar_key_of(std::uint32_t keyval, KeyModifiers modifiers);

}  // namespace bc

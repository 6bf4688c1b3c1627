// Settings of one window the program may open. Lengths are logical pixels.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace bc {

// Alpha defaults to opaque, so giving just the three colours yields a solid colour.
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

// There is no value for "no preference"; WindowSettings expresses that by leaving its optional
// theme empty.
enum class Theme { kLight, kDark };
enum class ScrollBarStyle { kDefault };
enum class TitleBarStyle { kVisible };

// Either on/off or a margin, for keeping a window inside its monitor.
struct PreventOverflow {
  bool enabled = false;
  std::optional<std::pair<double, double>> margin;
};

// A plain value that owns its strings, so copies are independent of each other. The defaults
// describe an ordinary decorated, resizable window, and a builder such as main_window overrides
// what differs. An empty optional means that no setting was given, which is distinct from zero,
// false or an empty string, so readers must test for presence before using the value.
struct WindowSettings {
  // Grants select windows by this label, so it decides which commands a page in the window may run
  // as well as naming it.
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // app-relative path or absolute URL
  std::string title;
  std::optional<std::string> userAgent;
  double width = 800;
  double height = 600;
  // Each bound stands alone: main_window sets minimums of 900 by 600 and leaves both maximums
  // empty.
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  // Optional because 0 is a valid coordinate and could not also stand for "not placed".
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  // Empty is not the same as a default Rgba, which is opaque black.
  std::optional<Rgba> backgroundColor;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool alwaysOnTop = false;
  bool alwaysOnBottom = false;
  bool visibleOnAllWorkspaces = false;
  bool skipTaskbar = false;
  bool contentProtected = false;
  std::optional<Theme> theme;
  std::optional<std::string> windowClassname;
  std::optional<std::string> windowEffects;
  std::optional<std::string> parent;
  bool incognito = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::string> proxyUrl;
  // Holds three states: unset, on and off. Testing the optional itself only tells whether a choice
  // was made, so a stored false also tests as true; the contained value has to be read as well.
  std::optional<bool> devtools;
  bool zoomHotkeysEnabled = false;
  bool dragDropEnabled = true;
  bool javascriptDisabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<std::string> backgroundThrottling;
  std::optional<std::string> additionalBrowserArgs;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::kDefault;
  bool generalAutofillEnabled = true;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  // The array type fixes the length at 16 bytes, so presence is the only thing left to check.
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  TitleBarStyle titleBarStyle = TitleBarStyle::kVisible;
  std::optional<std::pair<double, double>> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
};

}  // namespace bc

// Window events and lifecycle events, as plugins and window listeners see them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bc {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct WindowEvent {
  enum class Kind {
    kMoved,
    kResized,
    kCloseRequested,
    kDestroyed,
    kFocused,
    kScaleFactorChanged,
    kThemeChanged,
    kDragEnter,
    kDragOver,
    kDragDrop,
    kDragLeave,
  };
  Kind kind;
  PhysicalPosition position{};       // kMoved, drag events
  PhysicalSize size{};               // kResized, kScaleFactorChanged
  bool focused = false;              // kFocused
  double scale_factor = 1.0;         // kScaleFactorChanged
  bool dark = false;                 // kThemeChanged
  std::vector<std::string> paths{};  // kDragEnter, kDragDrop
  double pointer_x = 0;              // drag events, web view coordinates
  double pointer_y = 0;
};

enum class PageLoad { kStarted, kFinished };

// Handed with "exit requested"; a receiver may keep the program running.
class ExitRequest {
 public:
  explicit ExitRequest(std::optional<int> code) : code_(code) {}
  std::optional<int> code() const { return code_; }
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  std::optional<int> code_;
  bool prevented_ = false;
};

struct LifecycleEvent {
  enum class Kind { kReady, kWindowEvent, kWebviewEvent, kExitRequested, kExit };
  Kind kind;
  std::string label;                    // window or web view label
  const WindowEvent* event = nullptr;   // kWindowEvent, kWebviewEvent
  ExitRequest* exit_request = nullptr;  // kExitRequested
};

}  // namespace bc

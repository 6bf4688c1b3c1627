// One window's remembered geometry and states, and the flags that choose which of them are
// captured and applied. Sizes and positions are physical pixels.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "core/result.hpp"

namespace bc {

struct WindowRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // "x" before the most recent recorded move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowRecord&) const = default;
  // A record that still holds every default counts as no saved state.
  bool is_default() const { return *this == WindowRecord{}; }
};

// Records by window label.
using StateTable = std::map<std::string, WindowRecord>;

// The names are the ones the page-side API exposes.
struct StateFlags {
  static constexpr std::uint32_t SIZE = 1;
  static constexpr std::uint32_t POSITION = 2;
  static constexpr std::uint32_t MAXIMIZED = 4;
  static constexpr std::uint32_t VISIBLE = 8;
  static constexpr std::uint32_t DECORATIONS = 16;
  static constexpr std::uint32_t FULLSCREEN = 32;
  static constexpr std::uint32_t ALL = 63;
};

// Error "Invalid state flags bits: N" for any bit above ALL.
Status validate_state_flags(std::uint32_t flags);

}  // namespace bc

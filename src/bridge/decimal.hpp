// Unsigned 32-bit decimal numbers as the bridge's headers carry them: digits only.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace bc {

// nullopt for an empty text, any non-digit, or a value above 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

}  // namespace bc

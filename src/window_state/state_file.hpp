// Where the state file lives, and reading and replacing it on disk.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "config/places.hpp"
#include "core/result.hpp"
#include "window_state/window_record.hpp"

namespace bc {

inline constexpr char kStateFileName[] = ".window-state.json";

struct StateFileLocation {
  std::string directory;  // <config base>/<identifier>
  std::string path;       // directory + "/" + file name
};

// nullopt when there is no configuration base directory (no usable HOME or password entry).
std::optional<StateFileLocation> state_file_location(const EnvLookup& env,
                                                     const std::string& identifier,
                                                     const std::string& file_name);

// Reads and parses the file through an 8 KiB buffered stream. Any fault (a missing file, a file
// over 1 MiB, nesting deeper than kMaxJsonDepth) is an error; callers treat it as an empty table.
Result<StateTable> read_state_file(const std::string& path);

// Creates the directory and its parents, then replaces the file with `bytes` so that a reader
// (or a crash) only ever sees the old or the new content: a uniquely named temporary file in the
// same directory is written in full, flushed to disk and renamed over the old one, and the
// directory entry is flushed. On failure the old file is untouched and the temporary removed.
Status write_state_file(const StateFileLocation& location, std::string_view bytes);

}  // namespace bc

// What a download is called on disk and whether what arrived is all of it: decisions free of GTK
// so they can be tested on their own.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bc {

// The longest file name a download gets, in bytes; file systems allow 255.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;

// A name the server or page suggested, made safe to create in the download directory: path
// separators, control characters (C0, DEL, C1) and the format characters that reverse the
// direction of text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) become "_",
// invalid UTF-8 is replaced, leading dots and surrounding white space go, and a name longer than
// kMaxDownloadNameBytes is cut at a character boundary keeping its extension. An empty result
// becomes "download".
std::string safe_download_name(std::string_view suggested);

// The safe name with a mark before its extension: "name (mark).ext", the stem cut so the
// result stays within kMaxDownloadNameBytes.
std::string marked_download_name(const std::string& safe_name, std::string_view mark);

// The n-th name tried for a safe name: n = 0 gives it unchanged, n = 1 gives "name (1).ext",
// and so on; the stem is cut further so the result stays within kMaxDownloadNameBytes.
std::string numbered_download_name(const std::string& safe_name, unsigned n);

// Whether a finished transfer is missing part of its body: fewer bytes arrived than the response
// announced. A body with a content coding is counted after decoding, so its announced length
// says nothing about what arrives and it is never judged short.
bool is_short_download(std::uint64_t received, std::optional<std::uint64_t> announced_length,
                       std::string_view content_encoding);

}  // namespace bc

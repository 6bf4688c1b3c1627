#include "webview/page/logic/download_names.hpp"

#include <glib.h>

#include "core/gobject_ptr.hpp"

namespace bc {
namespace {

// Longest extension kept whole when a name is cut; past that the dot is just part of the name.
constexpr std::size_t kMaxExtensionBytes = 16;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Path separators, control characters (C0, DEL and C1), and the format characters that turn the
// direction of text around, with which "invoice\u202Efdp.exe" reads as "invoiceexe.pdf".
bool is_replaced(gunichar c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == 0x061C ||
         c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The byte length of at most `limit` bytes of valid UTF-8 text that ends on a character boundary.
std::size_t utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  // Continuation bytes are 10xxxxxx; step back to the lead byte of the character cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// Splits off ".ext" when the name has one short enough to keep whole.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ||
      name.size() - dot > kMaxExtensionBytes + 1) {
    return {name, {}};
  }
  return {name.substr(0, dot), name.substr(dot)};
}

std::string fit(std::string_view stem, std::string_view suffix) {
  const std::size_t room = kMaxDownloadNameBytes - suffix.size();
  std::string name(stem.substr(0, utf8_prefix(stem, room)));
  while (!name.empty() && is_blank(name.back())) name.pop_back();
  if (name.empty()) name = "download";
  return name + std::string(suffix);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  GCharPtr valid(g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size())));
  std::string name;
  for (const char* c = valid.get(); *c;) {
    const char* next = g_utf8_next_char(c);
    if (is_replaced(g_utf8_get_char(c))) {
      name += '_';
    } else {
      name.append(c, static_cast<std::size_t>(next - c));
    }
    c = next;
  }
  std::size_t first = 0;
  while (first < name.size() && (name[first] == '.' || is_blank(name[first]))) ++first;
  std::size_t last = name.size();
  while (last > first && is_blank(name[last - 1])) --last;
  const std::string_view kept = std::string_view(name).substr(first, last - first);
  if (kept.empty()) return "download";
  if (kept.size() <= kMaxDownloadNameBytes) return std::string(kept);
  const auto [stem, extension] = split_extension(kept);
  return fit(stem, extension);
}

std::string marked_download_name(const std::string& safe_name, std::string_view mark) {
  const auto [stem, extension] = split_extension(safe_name);
  return fit(stem, " (" + std::string(mark) + ")" + std::string(extension));
}

std::string numbered_download_name(const std::string& safe_name, unsigned n) {
  if (n == 0) return safe_name;
  return marked_download_name(safe_name, std::to_string(n));
}

bool is_short_download(std::uint64_t received, std::optional<std::uint64_t> announced_length,
                       std::string_view content_encoding) {
  std::string coding(content_encoding);
  for (char& c : coding) c = g_ascii_tolower(c);
  while (!coding.empty() && is_blank(coding.back())) coding.pop_back();
  while (!coding.empty() && is_blank(coding.front())) coding.erase(0, 1);
  if (!coding.empty() && coding != "identity") return false;
  return announced_length && received < *announced_length;
}

}  // namespace bc

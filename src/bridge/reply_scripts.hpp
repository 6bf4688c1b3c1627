// The scripts that carry a reply into a page on the message path, and the choice between
// delivering it inline, through JSON.parse, or through the channel store.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel_store.hpp"
#include "bridge/invoke.hpp"

namespace bc {

// Longest JSON.parse form worth building: the engine's string limit, 2^30 - 2 bytes, minus one.
inline constexpr std::size_t kMaxJsonParseForm = 1073741821;

// Several scripts as one evaluation, run in order. Each runs in a try block of its own, so one
// that throws (through a page's own callback, say) does not keep the others from running. A
// single script is returned as it is.
std::string joined_scripts(const std::vector<std::string>& scripts);

// "window.__SHELL_INTERNALS__.runCallback(" + id + ", " + value + ")"
std::string callback_script(std::uint32_t id, std::string_view value);

// The script value for a JSON text: the text itself, or for structures longer than 10240 bytes
// "JSON.parse('...')", which the engine parses faster than a literal, unless that form would be
// longer than `max_form`.
std::string json_script_value(std::string_view json_text, std::size_t max_form = kMaxJsonParseForm);

// Bytes as a JSON array of numbers: "[1,2,3]".
std::string bytes_json_array(const Bytes& bytes);

// The fetch form: has the page fetch data `data_id` from the channel store and pass it to
// callback `id`.
std::string channel_fetch_script(std::uint32_t data_id, std::uint32_t id);

// Delivers a success payload to callback `id`: inline when small (bytes under 1024, JSON up to
// 8191 bytes), otherwise stored in the channel store for `owner` and fetched by the page.
std::string channel_script(std::uint32_t id, InvokeResponse payload, const ChannelOwner& owner);

// Whether a reply may go through the channel store: never for the fetch command itself, and not
// for a page that can no longer reach the `ipc` scheme.
bool channel_allowed(const InvokeRequest& request);

// The script that answers a message-path call with `response`. `channel` is the calling page
// when the reply may go through the channel store, nullopt when it may not.
std::string message_reply_script(InvokeResponse response, std::uint32_t callback,
                                 std::uint32_t error, const std::optional<ChannelOwner>& channel);

}  // namespace bc

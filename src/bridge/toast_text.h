#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// How a notification server reads a toast's body.
enum class BodyFormat { text, markup };

// What a notification server and the session bus take without trouble: a toast's texts are
// cut to these sizes (a message the bus will not carry would cost the connection).
inline constexpr std::size_t k_max_toast_title_bytes = 1024;
inline constexpr std::size_t k_max_toast_body_bytes = 64u << 10;
inline constexpr std::size_t k_max_toast_field_bytes = 4096;  // an icon, a sound, a button
inline constexpr std::size_t k_max_toast_buttons = 8;

// `text` as valid UTF-8, cut at the start of a character to at most `max_bytes` of the page's.
std::string toast_text(std::string_view text, std::size_t max_bytes);

// The body as the server must receive it (cut to k_max_toast_body_bytes) so that the user sees exactly the characters the
// page wrote: valid UTF-8, and with markup's special characters escaped when the server
// would otherwise interpret them (links, images, styles).
std::string toast_body(std::string_view body, BodyFormat format);

}  // namespace quorvel

#pragma once
#include <cstdint>
#include <string_view>

namespace quorvel {

// The token a launcher gives a program so that its window may take the focus: the Wayland
// activation token or the X11 startup-notification id. A later launch passes its own on to the
// first instance, which presents its window with it.
inline constexpr std::size_t k_activation_token_limit = 4096;

// Printable ASCII, not empty, within the limit: anything else is not passed on or used.
bool is_activation_token(std::string_view token);

// The user's time of an X11 startup id that ends in "_TIME<number>"; 0 (no time) otherwise.
std::uint32_t activation_time(std::string_view token);

}  // namespace quorvel

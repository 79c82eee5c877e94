/*
 * Checks an activation token's shape and reads the user time from an X11 startup id, working only
 * on the given string.
 */
#include "shell/activation.h"

#include <algorithm>
#include <charconv>

namespace quorvel {

bool is_activation_token(std::string_view token) {
    return !token.empty() && token.size() <= k_activation_token_limit &&
           std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::uint32_t activation_time(std::string_view token) {
    // rfind takes the last "_TIME" in the token, so "a_TIME1_TIME42" reads 42. The 5 characters
    // skipped on the next line are the marker's own length.
    const auto mark = token.rfind("_TIME");
    if (mark == std::string_view::npos) return 0;
    const std::string_view digits = token.substr(mark + 5);
    std::uint32_t time = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    // An empty tail, a sign, trailing text or a value above 32 bits gives 0. For example,
    // "x_TIME12ab" stops at 'a' and is rejected.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
    return time;
}

}  // namespace quorvel

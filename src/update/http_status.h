#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::update {

// The standard reason phrase of an HTTP status code (IANA registry), if it has one.
std::optional<std::string_view> reason_phrase(int status);

// A Content-Length value counts only if it is visible ASCII forming a decimal
// number, optionally preceded by "+", that fits in 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

inline bool is_success(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace quorvel::update

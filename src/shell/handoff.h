#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The message a later launch sends to the first instance: its working directory and its
// command line, UTF-8. Kind 1543 is sent; the older kind 1542 is still understood.
inline constexpr std::uint64_t k_handoff_kind = 1543;
inline constexpr std::uint64_t k_legacy_handoff_kind = 1542;
// The later launch's activation token (see shell/activation.h), sent as a message of its own just
// before the hand-off, so that a first instance that does not know the kind ignores it.
inline constexpr std::uint64_t k_activation_kind = 1544;

struct SecondLaunch {
    std::string working_dir;
    std::vector<std::string> arguments;  // the program name or path first
    std::string activation_token;         // not part of the payload: it came just before it

    bool operator==(const SecondLaunch&) const = default;
};

// Payload of kind 1543: the working directory, then a NUL byte and the argument, per argument.
// From native byte strings (ill-formed UTF-8 replaced) and from UTF-16 (unpaired surrogates replaced).
std::string encode_handoff(std::string_view working_dir, std::span<const std::string> arguments);
std::string encode_handoff(std::u16string_view working_dir, std::span<const std::u16string> arguments);

// What a received message says; nothing for kinds other than 1543 and 1542, which are ignored.
std::optional<SecondLaunch> decode_handoff(std::uint64_t kind, std::string_view payload);

}  // namespace quorvel

#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel {

// A semantic version (semver.org 2.0.0).
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated identifiers after "-", empty if none
    std::string build;  // dot-separated identifiers after "+", empty if none

    bool operator==(const Version&) const = default;
};

Result<Version> parse_version(std::string_view text);
std::string to_string(const Version& version);

}  // namespace quorvel

#pragma once
#include <compare>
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

// Precedence as semver.org 2.0.0 defines it: build metadata is ignored.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata as the tie-breaker, compared identifier by
// identifier like a pre-release except that having metadata ranks above having
// none (1.0.0 < 1.0.0+1 < 1.0.0+2). Used to decide whether a release is newer.
std::strong_ordering compare_with_build(const Version& a, const Version& b);

}  // namespace quorvel

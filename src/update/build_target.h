#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::update {

// The facts about this build that select a release.
struct BuildTarget {
    std::string os;                          // "windows", "linux"
    std::string arch;                        // "x86_64", "aarch64", ...
    std::optional<std::string> bundle_type;  // "nsis", "msi", ...; absent when unknown
};

// The target this program was compiled for (bundle type from QUORVEL_BUNDLE_TYPE).
BuildTarget this_build_target();

// Keys tried in a platform-form manifest, most specific first:
// "{os}-{arch}-{bundle}" (only with a known bundle type), then "{os}-{arch}".
std::vector<std::string> platform_keys(const BuildTarget& target);

}  // namespace quorvel::update

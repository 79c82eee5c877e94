#pragma once
#include <string_view>

#include "core/version.h"

namespace quorvel::update {

// Which manifest versions count as an update.
enum class VersionRule {
    newer_only,    // greater in semantic-version order, build metadata as the tie-breaker
    any_different  // allowDowngrades: any version that differs in any part, older ones included
};

bool is_update(const Version& running, const Version& offered, VersionRule rule);

// Removes any number of leading lower-case "v".
std::string_view strip_leading_v(std::string_view text);

}  // namespace quorvel::update

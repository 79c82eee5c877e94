/*
 * Decides whether an offered version counts as an update under a VersionRule, and strips leading
 * "v" from version texts.
 */
#include "update/version_rule.h"

#include <algorithm>

namespace quorvel::update {

bool is_update(const Version& running, const Version& offered, VersionRule rule) {
    if (rule == VersionRule::any_different) return !(offered == running);
    return compare_with_build(offered, running) > 0;
}

std::string_view strip_leading_v(std::string_view text) {
    // find_first_not_of gives npos for all-"v" text, and the min clamps it, so "vvv" becomes
    // empty.
    text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
    return text;
}

}  // namespace quorvel::update

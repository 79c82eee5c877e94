#pragma once
#include <string>

#include "bridge/navigation_policy.h"

namespace quorvel {

// Content-blocker rules that stop top-frame documents over http, https and mailto
// unless the navigation policy allows them. They apply before a request leaves
// (redirect steps and form posts included) and never to frames inside a page,
// which the web engine's navigation hook cannot tell apart.
std::string top_frame_block_rules(const NavigationHosts& hosts);

}  // namespace quorvel

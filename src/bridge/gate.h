#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "bridge/caller.h"
#include "bridge/grant_table.h"
#include "core/expected.h"

namespace quorvel {

// What a call may act on: the scopes of the grants that admitted it, joined with its service's scope.
struct CommandScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

std::string not_found_text(std::string_view command);
std::string not_allowed_text(std::string_view command);

// Checks a page call against the grant table. On success, the scope the command runs with;
// on refusal, the text the page receives.
Expected<CommandScope, std::string> check_call(const GrantTable& table, std::string_view command, const Caller& caller,
                                               std::string_view window_label, std::string_view webview_label);

}  // namespace quorvel

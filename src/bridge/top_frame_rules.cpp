#include "bridge/top_frame_rules.h"

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

std::string escape_regex(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The engine's rule expressions know no alternation: one rule per scheme.
nlohmann::json block_top_documents(std::string_view scheme_pattern) {
    std::string filter = "^";
    filter.append(scheme_pattern).push_back(':');
    return {{"trigger",
             {{"url-filter", std::move(filter)}, {"load-context", {"top-frame"}}, {"resource-type", {"document"}}}},
            {"action", {{"type", "block"}}}};
}

nlohmann::json allow_prefix(const std::string& url_filter) {
    return {{"trigger", {{"url-filter", url_filter}}}, {"action", {{"type", "ignore-previous-rules"}}}};
}

}  // namespace

std::string top_frame_block_rules(const NavigationHosts& hosts) {
    const nlohmann::json rules = nlohmann::json::array({
        block_top_documents("https?"),
        block_top_documents("mailto"),
        // The cloud host on any port and with any user info, as the navigation policy allows it
        // (a normalised address has no raw "@" inside its user info); the app-local origin
        // exactly, its port included.
        allow_prefix("^https://([^/?#@]*@)?" + escape_regex(hosts.cloud_host) + "(:[0-9]+)?/"),
        allow_prefix("^" + escape_regex(hosts.app_local_origin).append("/")),
    });
    return rules.dump();
}

}  // namespace quorvel

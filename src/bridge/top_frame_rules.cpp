#include "bridge/top_frame_rules.h"

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

std::string escape_regex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".*+?^$()[]{}|\\/").find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Matches the origin exactly: the host is followed by an optional port and the path.
nlohmann::json allow_origin(const std::string& scheme, const std::string& host) {
    return {{"trigger", {{"url-filter", "^" + scheme + "://" + escape_regex(host) + "(:[0-9]+)?/"}}},
            {"action", {{"type", "ignore-previous-rules"}}}};
}

}  // namespace

std::string top_frame_block_rules(const NavigationHosts& hosts) {
    const nlohmann::json rules = nlohmann::json::array({
        {{"trigger", {{"url-filter", "^https?:"}, {"load-context", {"top-frame"}}, {"resource-type", {"document"}}}},
         {"action", {{"type", "block"}}}},
        allow_origin("https", hosts.cloud_host),
        allow_origin("http", hosts.app_local_host),
    });
    return rules.dump();
}

}  // namespace quorvel

#include "bridge/navigation_policy.h"

namespace quorvel {
namespace {

bool is_scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

}  // namespace

std::string_view url_scheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        if (!is_scheme_char(text[i], i == 0)) return {};
    }
    return text.substr(0, colon);
}

std::string_view url_host(std::string_view url) {
    const std::string_view scheme = url_scheme(url);
    if (scheme.empty() || url.substr(scheme.size(), 3) != "://") return {};
    std::string_view authority = url.substr(scheme.size() + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

NavigationOutcome decide_navigation(std::string_view target, const NavigationHosts& hosts) {
    const std::string_view scheme = url_scheme(target);
    const std::string_view host = url_host(target);
    if (scheme == "data" || scheme == "blob" || scheme == "about" || scheme == hosts.app_scheme) {
        return NavigationOutcome::allow;
    }
    if (scheme == "http" && !host.empty() && host == hosts.app_local_host) return NavigationOutcome::allow;
    if (scheme == "https" && !host.empty() && host == hosts.cloud_host) return NavigationOutcome::allow;
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return NavigationOutcome::refuse_hand_off;
    return NavigationOutcome::refuse;
}

}  // namespace quorvel

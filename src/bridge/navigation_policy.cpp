/*
 * Classifies a top-level navigation as allowed, refused, or refused and handed to the system,
 * using a scheme parser and a host parser defined here. decide_navigation tries its rules in
 * order, and the first that fits decides. Any http, https or mailto address that is not allowed is
 * handed off, and every other scheme is refused.
 */
#include "bridge/navigation_policy.h"

#include "bridge/caller.h"

namespace quorvel {
namespace {

// Follows the scheme grammar of RFC 3986: a letter first, then letters, digits, '+', '-' or '.'.
bool is_scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

}  // namespace

std::string_view url_scheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    // No colon, or a leading colon, means no scheme; so does any bad character before the first
    // colon, as in "1a:x".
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
    // A bracketed IPv6 host keeps its brackets. With no closing bracket, npos + 1 is 0 and the
    // host is empty.
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

NavigationOutcome decide_navigation(std::string_view target, const NavigationHosts& hosts) {
    const std::string_view scheme = url_scheme(target);
    if (scheme == "data" || scheme == "blob" || scheme == "about") return NavigationOutcome::allow;
    // Requiring a scheme keeps a target with none from matching by origin.
    if (!scheme.empty() && url_origin(target) == hosts.app_local_origin) return NavigationOutcome::allow;
    // A protocol of the program's own is served by the program alone, whatever the host.
    const std::string_view app_scheme = url_scheme(hosts.app_local_origin);
    if (!app_scheme.empty() && !is_web_scheme(app_scheme) && scheme == app_scheme) return NavigationOutcome::allow;
    const std::string_view host = url_host(target);
    // Only https to the cloud host is shown in the window; http to the same host is handed off
    // like any other web address.
    if (scheme == "https" && !host.empty() && host == hosts.cloud_host) return NavigationOutcome::allow;
    if (is_web_scheme(scheme) || scheme == "mailto") return NavigationOutcome::refuse_hand_off;
    return NavigationOutcome::refuse;
}

}  // namespace quorvel

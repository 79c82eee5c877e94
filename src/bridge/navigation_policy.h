#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

// The places the window may show, besides data:, blob: and about: addresses.
struct NavigationHosts {
    std::string cloud_host;  // allowed over https, any port
    // The one app-local origin, as the window shell serves it ("quorvel://localhost" here).
    // When its scheme is the program's own rather than http, that scheme is allowed whatever the host.
    std::string app_local_origin;
};

enum class NavigationOutcome {
    allow,
    refuse,            // cancelled without a trace
    refuse_hand_off,   // cancelled, and the address is handed to the system (http, https, mailto)
};

// Decides a top-level navigation. `target` is an absolute, normalised URL
// (scheme and host lower-case); apart from the app-local origin, ports, user info,
// path, query and fragment play no part.
NavigationOutcome decide_navigation(std::string_view target, const NavigationHosts& hosts);

// The scheme of an absolute URL, or empty if `text` has none.
std::string_view url_scheme(std::string_view text);

// Host of a URL with an authority ("scheme://[user@]host[:port]/..."); empty when absent.
std::string_view url_host(std::string_view url);

}  // namespace quorvel

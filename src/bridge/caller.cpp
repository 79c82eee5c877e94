/*
 * Tells whether a page call comes from the app-local origin by comparing the origin part of its
 * address.
 */
#include "bridge/caller.h"

namespace quorvel {

std::string_view url_origin(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const std::size_t end = url.find_first_of("/?#", scheme_end + 3);
    return url.substr(0, end);
}

Caller caller_for(std::string_view address, std::string_view app_local_origin) {
    const bool local = url_origin(address) == app_local_origin;
    return {local ? Caller::Kind::local : Caller::Kind::remote, std::string(address)};
}

}  // namespace quorvel

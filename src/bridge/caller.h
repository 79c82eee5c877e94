#pragma once
#include <string>
#include <string_view>

namespace quorvel {

// Who made a page call: a page of the app-local origin, or any other page by its full address.
struct Caller {
    enum class Kind { local, remote };
    Kind kind = Kind::remote;
    std::string address;
};

// Scheme, host and port of an absolute URL with an authority ("https://host:8443"); empty otherwise.
std::string_view url_origin(std::string_view url);

Caller caller_for(std::string_view address, std::string_view app_local_origin);

}  // namespace quorvel

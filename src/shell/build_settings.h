#pragma once
#include <string_view>

namespace quorvel {

// Values fixed when the program is built (CMake cache variables).
struct BuildSettings {
    std::string_view version;
    std::string_view cloud_host;
    std::string_view update_host;
    std::string_view update_pubkey;
    bool developer_tools;  // debug builds only
    // The package system this copy is installed with: "deb" for the Debian package, which
    // the user updates by installing the new package; empty for a copy that replaces itself.
    std::string_view bundle_type;
};

extern const BuildSettings k_build_settings;

}  // namespace quorvel

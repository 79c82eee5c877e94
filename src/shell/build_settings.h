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
};

extern const BuildSettings k_build_settings;

}  // namespace quorvel

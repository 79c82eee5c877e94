#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel {

// Files of the program in the user's roaming application-data folder (Windows: the known folder
// RoamingAppData; Linux: $XDG_CONFIG_HOME), in a folder of their own.
class AppDataFiles {
public:
    virtual ~AppDataFiles() = default;
    virtual Result<std::string> read(std::string_view folder, std::string_view name) const = 0;
    // Creates the folder if needed and writes the whole file so that, even after a crash or a
    // power loss, the file holds either its old content or the new one.
    virtual Result<void> replace(std::string_view folder, std::string_view name, std::string_view content) = 0;
};

}  // namespace quorvel

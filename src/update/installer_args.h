#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/settings.h"

namespace quorvel::update {

struct HandOffArgs {
    InstallMode mode = InstallMode::passive;
    bool restart_after_install = true;
    std::vector<std::string> forwarded;  // the program's arguments without the program path
    std::vector<std::string> extra;      // installerArgs from the settings, unchanged
};

// Quoting for the NSIS command line.
std::string escape_nsis_argument(std::string_view argument);
// Quoting for a value inside LAUNCHAPPARGS="...".
std::string escape_msi_argument(std::string_view argument);

std::vector<std::string> nsis_parameters(const HandOffArgs& args);
std::vector<std::string> msi_parameters(std::string_view package_path, const HandOffArgs& args);

// %SYSTEMROOT%\System32\msiexec.exe, or msiexec.exe without a usable SYSTEMROOT.
std::string msiexec_path(const std::optional<std::string>& system_root);

// The parameters as one text, joined with single spaces.
std::string join_parameters(const std::vector<std::string>& parameters);

}  // namespace quorvel::update

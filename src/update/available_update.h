#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/http.h"
#include "update/rfc3339.h"
#include "update/settings.h"

namespace quorvel::update {

// A release found by a check, with everything download and install need.
// The clean-up and restart hooks are not copied in: they are the install ports'.
struct AvailableUpdate {
    std::string current_version;  // canonical text
    std::string version;          // canonical text, leading "v" removed
    std::optional<DateTime> date;
    std::optional<std::string> notes;
    std::string target;  // the platform key whose entry was used
    std::string download_url;
    std::string signature;  // as received
    nlohmann::json raw_manifest;

    RequestOptions request;
    bool require_signed_version = false;
    std::string pubkey;
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_args;
    std::string app_name;
    std::vector<std::string> args;  // program path first
    bool restart_after_install = true;
    std::filesystem::path executable_dir;
};

}  // namespace quorvel::update

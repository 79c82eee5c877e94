#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/version.h"
#include "update/available_update.h"
#include "update/build_target.h"
#include "update/http.h"
#include "update/manifest.h"
#include "update/settings.h"
#include "update/update_error.h"
#include "update/version_rule.h"

namespace quorvel::update {

struct UpdateServiceInputs {
    UpdaterSettings settings;
    Version running_version;
    std::string app_name;
    std::vector<std::string> args;  // program path first
    bool restart_after_install = true;
    VersionRule rule = VersionRule::newer_only;
    UpdateResult<std::filesystem::path> executable;  // where the running program lives, or why unknown
    BuildTarget target = this_build_target();
    RequestOptions request;                      // headers, time limit, proxy (none in this program)
    std::optional<std::string> explicit_target;  // a fixed platform key (none in this program)
};

// One update check: built for the check, then dropped.
class UpdateService {
public:
    static UpdateResult<UpdateService> create(UpdateServiceInputs inputs);

    // Asks the endpoints in order. No value: no update.
    UpdateResult<std::optional<AvailableUpdate>> check_for_update(HttpClient& http) const;

private:
    explicit UpdateService(UpdateServiceInputs inputs, std::filesystem::path executable_dir);

    HttpRequest manifest_request() const;
    UpdateResult<std::optional<AvailableUpdate>> choose_entry(const UpdateManifest& manifest, nlohmann::json raw) const;
    AvailableUpdate assemble(const UpdateManifest& manifest, std::string key, std::string url, std::string signature,
                             nlohmann::json raw) const;

    UpdateServiceInputs m_inputs;
    std::filesystem::path m_executable_dir;
};

}  // namespace quorvel::update

#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/run_detached.h"
#include "shell/service_registry.h"
#include "update/http.h"
#include "update/installer.h"
#include "update/settings.h"
#include "update/tasks.h"

namespace quorvel {

// What the update road needs from the platform. The check and the installation
// run as detached background tasks and hold these by shared ownership.
struct UpdaterPorts {
    std::shared_ptr<update::HttpClient> http;
    std::shared_ptr<update::UpdatePrompt> prompt;
    std::shared_ptr<update::LineWriter> errors;
    std::shared_ptr<update::Installer> installer;            // none when the executable is unknown
    update::UpdateResult<std::filesystem::path> executable;  // taken at start, before anything replaces it
    std::vector<std::string> args;                           // as the process received them, program first
    std::function<void(std::function<void()>)> run_detached;
    // Starts the program again in place of this process, after the exit clean-up.
    // Returns only when that failed.
    std::function<Result<void>()> relaunch;
    update::UpdateRoute route = update::UpdateRoute::replace_in_place;
    // The window shows its first page: a newly installed program has started well.
    std::function<void()> confirm_start;
};

// The `updater` service: its settings are decoded and checked when the services
// initialise, so that bad settings end the start. The result lands in `settings`.
Service updater_service(std::shared_ptr<std::optional<update::UpdaterSettings>> settings);

// The once-per-launch check, started after the main window exists; returns at
// once. `restart` is what a successful installation calls; `open_download` hands a new
// package's address to the default handler (UpdateRoute::new_package).
void start_update_check(const update::UpdaterSettings& settings, const AppConfig& config, const UpdaterPorts& ports,
                        std::function<void(const std::string&)> open_download, std::function<void()> restart);

}  // namespace quorvel

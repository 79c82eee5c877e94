/*
 * Connects the updater's settings and background tasks to the shell. updater_service decodes the
 * plugin settings while the services initialise and stores them in the shared settings slot.
 * start_update_check then builds the check task's ports, whose install step launches a separate
 * detached task, and hands the check to run_detached.
 */
#include "shell/updater.h"

namespace quorvel {

Service updater_service(std::shared_ptr<std::optional<update::UpdaterSettings>> settings) {
    return {.name = "updater", .initialise = [settings](const AppConfig& config) -> Result<void> {
                const auto entry = config.plugins.find("updater");
                // With no `updater` entry in the plugins, a null JSON value is passed, leaving
                // register_updater_settings to decide whether missing settings are an error.
                auto registered = update::register_updater_settings(entry == config.plugins.end() ? nlohmann::json()
                                                                                                   : entry->second);
                if (!registered) return Unexpected<Error>(std::move(registered).error());
                settings->emplace(std::move(*registered));
                return {};
            }};
}

void start_update_check(const update::UpdaterSettings& settings, const AppConfig& config, const UpdaterPorts& ports,
                        std::function<void(const std::string&)> open_download, std::function<void()> restart) {
    update::InstallTaskPorts install{
        .http = ports.http, .installer = ports.installer, .errors = ports.errors, .restart = std::move(restart)};
    update::CheckTaskPorts check{
        .settings = settings,
        .running_version = config.package.version,
        .app_name = config.package.name,
        .args = ports.args,
        .executable = ports.executable,
        .http = ports.http,
        .prompt = ports.prompt,
        .errors = ports.errors,
        .start_install =
            [install = std::move(install), run = ports.run_detached](update::AvailableUpdate update) {
                // Each update the check hands on starts its own detached install task, which holds
                // a copy of the install ports.
                run([install, update = std::move(update)] { update::install_update_task(update, install); });
            },
        .route = ports.route,
        .open_download = std::move(open_download),
    };
    // This returns at once, because the check task takes its ports by move and runs detached.
    ports.run_detached([check = std::move(check)]() mutable { update::check_for_update_task(std::move(check)); });
}

}  // namespace quorvel

/*
 * Builds the built-in services and registers them in a fixed order: single instance, window state,
 * dialog, file system, notification, opener and updater. Each Service pairs a name with a function
 * that adds its commands to a CommandRouter and may read the config. The lambdas capture
 * references into ServiceDependencies, so the desktop, scope, resources and shell must outlive
 * those functions. Registration stops at the first service the registry refuses and returns that
 * error.
 */
#include "shell/builtin_services.h"

#include <filesystem>
#include <memory>
#include <thread>

#include "bridge/dialog_service.h"
#include "bridge/fs_service.h"
#include "bridge/notification_service.h"
#include "bridge/opener_service.h"
#include "shell/single_instance.h"
#include "shell/updater.h"
#include "shell/window_state_service.h"

namespace quorvel {
namespace {

// The error_code overload keeps a failing check, such as a missing path or a denied permission,
// from throwing; it just answers false.
bool is_directory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

Service dialog_service(const ServiceDependencies& deps) {
    return {.name = "dialog", .commands = [&desktop = deps.desktop, &scope = deps.file_scope](CommandRouter& router, const AppConfig&) {
                add_dialog_commands(router, {.show = [&desktop](FileDialogRequest request,
                                                               std::function<void(DialogResult)> done) {
                                                 desktop.show_file_dialog(std::move(request), std::move(done));
                                             },
                                             .scope = scope,
                                             .is_directory = is_directory});
            }};
}

Service fs_service(const ServiceDependencies& deps) {
    return {.name = "fs",
            .commands = [&desktop = deps.desktop, &scope = deps.file_scope, &resources = deps.resources,
                         run = deps.run_file_work, later = deps.run_file_work_later](CommandRouter& router,
                                                                                     const AppConfig&) {
                add_fs_commands(router, {.scope = scope,
                                         .resources = resources,
                                         .base_directories = [&desktop](std::int64_t number) {
                                             // Only UserDirectory's numbers, 1 (home) through 8
                                             // (temp), are accepted. 0, negatives and 9 give no
                                             // directory before any cast to the enum happens.
                                             if (number < 1 || number > static_cast<std::int64_t>(UserDirectory::temp)) {
                                                 return std::optional<std::string>();
                                             }
                                             return desktop.user_directory(static_cast<UserDirectory>(number));
                                         },
                                         .run_in_order = run,
                                         .run_later = later});
            }};
}

Service notification_service(const ServiceDependencies& deps) {
    // The service is created only when its commands are added, because it needs
    // config.product_name. The shared holder keeps that NotificationService alive for as long as
    // any copy of the commands function exists.
    auto service = std::make_shared<std::unique_ptr<NotificationService>>();
    return {.name = "notification",
            .commands = [service, &desktop = deps.desktop, emit = deps.emit](CommandRouter& router, const AppConfig& config) {
                *service = std::make_unique<NotificationService>(NotificationEnvironment{
                    .show = [&desktop](Toast toast, std::function<void(std::string)> on_action) {
                        desktop.show_notification(std::move(toast), std::move(on_action));
                    },
                    .emit = emit,
                    .product_name = config.product_name,
                });
                (*service)->add_commands(router);
            }};
}

Service opener_service(const ServiceDependencies& deps) {
    return {.name = "opener", .commands = [&desktop = deps.desktop](CommandRouter& router, const AppConfig&) {
                // The home and current directories are read once, when the commands are added, not
                // on each open.
                add_opener_commands(router, {.open = [&desktop](std::string_view address) { return desktop.open(address); },
                                             .home = desktop.home_dir(),
                                             .current_dir = desktop.current_dir()});
            }};
}

}  // namespace

Result<void> register_builtin_services(ServiceRegistry& registry, const ServiceDependencies& deps) {
    Service services[] = {
        single_instance_service(
            deps.instances,
            [&shell = deps.shell](const SecondLaunch& launch) {
                // A later launch raises the main window with the activation token it brought.
                bring_back_main_window(shell, launch.activation_token);
            },
            [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }),
        window_state_service(std::make_shared<WindowStateService>(WindowStateEnvironment{
            deps.app_data, [&shell = deps.shell](std::string_view label) { return shell.find_window(label); }})),
        dialog_service(deps),
        fs_service(deps),
        notification_service(deps),
        opener_service(deps),
        updater_service(deps.updater_settings),
    };
    for (Service& service : services) {
        // The first refusal is returned as is, and no later service is added.
        if (auto added = registry.add(std::move(service)); !added) return added;
    }
    return {};
}

}  // namespace quorvel

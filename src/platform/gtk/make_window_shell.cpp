/*
 * Linux factories that pick the GTK, GIO, POSIX and curl implementations of the platform
 * interfaces, plus process setup and the updater's wiring. add_installer chooses between replacing
 * the program in place and leaving updates to its package.
 */
#include "platform/make_window_shell.h"

#include <csignal>
#include <cstdlib>

#include "platform/gtk/gio_desktop.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/instance_channel.h"
#include "platform/gtk/update_prompt.h"
#include "platform/posix/app_data_files.h"
#include "platform/posix/relaunch.h"
#include "platform/posix/standard_streams.h"
#include "platform/posix/update_watch.h"
#include "shell/build_settings.h"
#include "update/curl_http_client.h"
#include "update/kept_program.h"
#include "update/system.h"
#include "update/replace_executable.h"

namespace quorvel {

std::unique_ptr<WindowShell> make_window_shell(Desktop& desktop) { return std::make_unique<gtk::GtkShell>(desktop); }

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<gtk::GioDesktop>(); }

std::unique_ptr<InstanceChannel> make_instance_channel() { return std::make_unique<gtk::LocalInstanceChannel>(); }

std::unique_ptr<AppDataFiles> make_app_data_files() {
    // The config folder comes from XDG_CONFIG_HOME, or HOME when that is unset, as
    // posix::config_home decides.
    return std::make_unique<posix::PosixAppDataFiles>(
        posix::config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

std::shared_ptr<update::UpdatePrompt> make_update_prompt() { return std::make_shared<gtk::UpdatePromptDialog>(); }

void prepare_process() {
    posix::ensure_standard_streams();
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error value, not the end of the program
}

// Copies every argument, argv[0] included.
std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::shared_ptr<update::HttpClient> make_http_client(std::string user_agent) {
    return std::make_shared<update::CurlHttpClient>(std::move(user_agent));
}

void add_installer(UpdaterPorts& updater) {
    // Dereferenced without a check: updater.executable must be set before this call.
    const std::filesystem::path program = *updater.executable;
    const auto replacer = std::make_shared<update::ExecutableReplacer>(program);
    updater.installer = replacer;
    // Captures a copy of updater.args as it is now; later changes to it are not seen.
    updater.relaunch = [program, replacer, args = updater.args] {
        // After an installed update, a watcher for the new program starts with the kept previous
        // copy's path, device and inode, the update lock and both versions, before the relaunch.
        if (const auto installed = replacer->installed()) {
            posix::watch_new_program({
                .program = program,
                .kept = installed->kept.path,
                .kept_device = installed->kept.device,
                .kept_inode = installed->kept.inode,
                .update_lock = installed->update_lock,
                .new_version = installed->version,
                .previous_version = std::string(k_build_settings.version),
                .args = args,
            });
        }
        return posix::relaunch(program, args);
    };
    // A deb build, or a program that cannot be replaced, takes the new-package route.
    const bool packaged = k_build_settings.bundle_type == "deb";
    if (packaged || !update::can_replace(program)) {
        // Its package updates this copy: it never replaces itself, so it keeps nothing either.
        updater.route = update::UpdateRoute::new_package;
    } else {
        // Otherwise, confirming the start removes the kept copies of the program.
        updater.confirm_start = [program] { update::remove_kept_programs(program); };
    }
}

}  // namespace quorvel

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/make_window_shell.h"
#include "platform/posix/relaunch.h"
#include "platform/posix/standard_streams.h"
#include "platform/posix/update_watch.h"
#include "shell/startup.h"
#include "update/curl_http_client.h"
#include "update/kept_program.h"
#include "update/replace_executable.h"
#include "update/system.h"

int main(int argc, char** argv) {
    quorvel::posix::ensure_standard_streams();
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error value, not the end of the program

    const auto errors = std::make_shared<quorvel::update::StderrLineWriter>();
    const auto desktop = quorvel::make_desktop();
    const auto shell = quorvel::make_window_shell(*desktop);
    const auto instances = quorvel::make_instance_channel();
    const auto app_data = quorvel::make_app_data_files();

    quorvel::UpdaterPorts updater{
        .http = std::make_shared<quorvel::update::CurlHttpClient>(
            quorvel::update::user_agent(quorvel::k_build_settings.version)),
        .prompt = quorvel::make_update_prompt(),
        .errors = errors,
        .installer = nullptr,
        .executable = quorvel::update::current_executable_path(),
        .args = std::vector<std::string>(argv, argv + argc),
        .run_detached = quorvel::run_detached,
        .relaunch = {},
    };
    // Without its own path the program cannot be replaced: the check then ends before asking.
    if (updater.executable) {
        const std::filesystem::path program = *updater.executable;
        const auto replacer = std::make_shared<quorvel::update::ExecutableReplacer>(program);
        updater.installer = replacer;
        updater.relaunch = [program, replacer, args = updater.args] {
            if (const auto installed = replacer->installed_version()) {
                quorvel::posix::watch_new_program({
                    .program = program,
                    .kept = quorvel::update::kept_program_path(program, *installed),
                    .new_version = *installed,
                    .previous_version = std::string(quorvel::k_build_settings.version),
                    .args = args,
                });
            }
            return quorvel::posix::relaunch(program, args);
        };
        const bool packaged = quorvel::k_build_settings.bundle_type == "deb";
        if (packaged || !quorvel::update::can_replace(program)) {
            // Its package updates this copy: it never replaces itself, so it keeps nothing either.
            updater.route = quorvel::update::UpdateRoute::new_package;
        } else {
            updater.confirm_start = [program] { quorvel::update::remove_kept_programs(program); };
        }
    }

    const int status = quorvel::run_application({
        .shell = *shell,
        .desktop = *desktop,
        .settings = quorvel::k_build_settings,
        .run_on_thread_with_stack = quorvel::run_on_thread_with_stack,
        .report = [errors](std::string_view line) { errors->write_line(line); },
        .instances = *instances,
        .app_data = *app_data,
        .updater = updater,
    });
    // Update tasks are detached and may be in the middle of a request: end here, without
    // running static destructors under them (the exit clean-up has already run).
    std::_Exit(status);
}

#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "platform/make_window_shell.h"
#include "shell/startup.h"
#include "update/system.h"

int main(int argc, char** argv) {
    quorvel::prepare_process();

    const auto errors = std::make_shared<quorvel::update::StderrLineWriter>();
    const auto desktop = quorvel::make_desktop();
    const auto shell = quorvel::make_window_shell(*desktop);
    const auto instances = quorvel::make_instance_channel();
    const auto app_data = quorvel::make_app_data_files();

    quorvel::UpdaterPorts updater{
        .http = quorvel::make_http_client(),
        .prompt = quorvel::make_update_prompt(),
        .errors = errors,
        .installer = nullptr,
        .executable = quorvel::update::current_executable_path(),
        .args = quorvel::command_line_arguments(argc, argv),
        .run_detached = quorvel::run_detached,
        .relaunch = {},
    };
    // Without its own path the program cannot be replaced: the check then ends before asking.
    if (updater.executable) {
        updater.installer = quorvel::make_installer(*updater.executable);
        updater.relaunch = quorvel::make_relaunch(*updater.executable, updater.args);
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

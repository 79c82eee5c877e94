#pragma once
#include <functional>
#include <string_view>

#include "shell/app_data_files.h"
#include "shell/build_settings.h"
#include "shell/desktop.h"
#include "shell/instance_channel.h"
#include "shell/thread_with_stack.h"
#include "shell/updater.h"
#include "shell/window.h"

namespace quorvel {

inline constexpr int k_exit_failed_start = 101;

struct StartupPorts {
    WindowShell& shell;
    Desktop& desktop;
    const BuildSettings& settings;
    RunOnThreadWithStack run_on_thread_with_stack;
    std::function<void(std::string_view line)> report;  // one line to standard error; never fails
    InstanceChannel& instances;                          // the single-instance guard's lock and receiver
    AppDataFiles& app_data;                              // where the window state is kept
    const UpdaterPorts& updater;                         // the shell must outlive its detached tasks
};

// The whole life of the program: build the configuration, initialise the
// services, open the main window, run until it closes. Returns the exit status;
// after an installed update it starts the new program in place of this one instead.
int run_application(const StartupPorts& ports);

}  // namespace quorvel

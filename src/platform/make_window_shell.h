#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_data_files.h"
#include "shell/desktop.h"
#include "shell/instance_channel.h"
#include "shell/updater.h"
#include "shell/window.h"
#include "core/error.h"
#include "update/http.h"
#include "update/installer.h"
#include "update/tasks.h"

namespace quorvel {

// The one place that names the platform's concrete types.
std::unique_ptr<WindowShell> make_window_shell(Desktop& desktop);
std::unique_ptr<Desktop> make_desktop();
std::unique_ptr<InstanceChannel> make_instance_channel();
std::unique_ptr<AppDataFiles> make_app_data_files();
std::shared_ptr<update::UpdatePrompt> make_update_prompt();

// The process's own set-up, before anything else runs.
void prepare_process();
// The program's arguments as UTF-8, its name first.
std::vector<std::string> command_line_arguments(int argc, char** argv);
std::shared_ptr<update::HttpClient> make_http_client(std::string user_agent);
// How a verified release replaces the program at `updater.executable`, how the program
// then starts again (nothing where the installer starts it), and which road its updates take.
void add_installer(UpdaterPorts& updater);

}  // namespace quorvel

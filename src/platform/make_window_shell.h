#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_data_files.h"
#include "shell/desktop.h"
#include "shell/instance_channel.h"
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
std::shared_ptr<update::HttpClient> make_http_client();
// How a verified release replaces the program at `executable`, and how the program then
// starts again (empty where the installer starts it).
std::shared_ptr<update::Installer> make_installer(const std::filesystem::path& executable);
std::function<Result<void>()> make_relaunch(const std::filesystem::path& executable,
                                            const std::vector<std::string>& args);

}  // namespace quorvel

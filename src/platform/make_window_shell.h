#pragma once
#include <memory>

#include "shell/app_data_files.h"
#include "shell/desktop.h"
#include "shell/instance_channel.h"
#include "shell/window.h"
#include "update/tasks.h"

namespace quorvel {

// The one place that names the platform's concrete types.
std::unique_ptr<WindowShell> make_window_shell(Desktop& desktop);
std::unique_ptr<Desktop> make_desktop();
std::unique_ptr<InstanceChannel> make_instance_channel();
std::unique_ptr<AppDataFiles> make_app_data_files();
std::shared_ptr<update::UpdatePrompt> make_update_prompt();

}  // namespace quorvel

#include "platform/make_window_shell.h"

#include <cstdlib>

#include "platform/gtk/gio_desktop.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/instance_channel.h"
#include "platform/gtk/update_prompt.h"
#include "platform/posix/app_data_files.h"

namespace quorvel {

std::unique_ptr<WindowShell> make_window_shell(Desktop& desktop) { return std::make_unique<gtk::GtkShell>(desktop); }

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<gtk::GioDesktop>(); }

std::unique_ptr<InstanceChannel> make_instance_channel() { return std::make_unique<gtk::LocalInstanceChannel>(); }

std::unique_ptr<AppDataFiles> make_app_data_files() {
    return std::make_unique<posix::PosixAppDataFiles>(
        posix::config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

std::shared_ptr<update::UpdatePrompt> make_update_prompt() { return std::make_shared<gtk::UpdatePromptDialog>(); }

}  // namespace quorvel

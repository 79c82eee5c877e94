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
#include "update/curl_http_client.h"
#include "update/replace_executable.h"

namespace quorvel {

std::unique_ptr<WindowShell> make_window_shell(Desktop& desktop) { return std::make_unique<gtk::GtkShell>(desktop); }

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<gtk::GioDesktop>(); }

std::unique_ptr<InstanceChannel> make_instance_channel() { return std::make_unique<gtk::LocalInstanceChannel>(); }

std::unique_ptr<AppDataFiles> make_app_data_files() {
    return std::make_unique<posix::PosixAppDataFiles>(
        posix::config_home(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

std::shared_ptr<update::UpdatePrompt> make_update_prompt() { return std::make_shared<gtk::UpdatePromptDialog>(); }

void prepare_process() {
    posix::ensure_standard_streams();
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error value, not the end of the program
}

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::shared_ptr<update::HttpClient> make_http_client() { return std::make_shared<update::CurlHttpClient>(); }

std::shared_ptr<update::Installer> make_installer(const std::filesystem::path& executable) {
    return std::make_shared<update::ExecutableReplacer>(executable);
}

std::function<Result<void>()> make_relaunch(const std::filesystem::path& executable,
                                            const std::vector<std::string>& args) {
    return [executable, args] { return posix::relaunch(executable, args); };
}

}  // namespace quorvel

// The update road's platform parts on Windows: libcurl over the system's TLS, and the hand-off
// to an installer that replaces the program and starts it again.
#include "platform/make_window_shell.h"
#include "shell/hand_off_cleanup.h"
#include "update/curl_http_client.h"
#include "update/shell_system.h"

namespace quorvel {

std::shared_ptr<update::HttpClient> make_http_client(std::string user_agent) {
    return std::make_shared<update::CurlHttpClient>(std::move(user_agent));
}

// A successful hand-off ends the process and the installer starts the program again: no relaunch.
void add_installer(UpdaterPorts& updater) {
    updater.installer = std::make_shared<update::ShellInstaller>(update::shell_installer_ports(hand_off_cleanup()));
}

}  // namespace quorvel

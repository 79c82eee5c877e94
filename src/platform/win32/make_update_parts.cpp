// The update road's platform parts on Windows: WinHTTP, and the hand-off to an installer that
// replaces the program and starts it again.
#include "platform/make_window_shell.h"
#include "shell/hand_off_cleanup.h"
#include "update/shell_system.h"
#include "update/winhttp_http_client.h"

namespace quorvel {

std::shared_ptr<update::HttpClient> make_http_client() { return std::make_shared<update::WinHttpClient>(); }

std::shared_ptr<update::Installer> make_installer(const std::filesystem::path&) {
    return std::make_shared<update::ShellInstaller>(update::shell_installer_ports(hand_off_cleanup()));
}

// A successful hand-off ends the process; the installer starts the program again.
std::function<Result<void>()> make_relaunch(const std::filesystem::path&, const std::vector<std::string>&) {
    return {};
}

}  // namespace quorvel

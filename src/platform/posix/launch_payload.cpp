/*
 * Builds what a launch hands to an instance already running: this process's working directory and
 * its arguments from /proc/self/cmdline, encoded by encode_handoff. It also picks the activation
 * token the launcher passed in the environment.
 */
#include "platform/posix/launch_payload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/unique_fd.h"
#include "shell/activation.h"
#include "shell/handoff.h"

namespace quorvel::posix {
namespace {

std::string working_dir() {
    // Starts with a PATH_MAX buffer and doubles it on each ERANGE; any other error yields an empty
    // directory. The buffer is then cut at the first NUL.
    std::string dir(PATH_MAX, '\0');
    while (::getcwd(dir.data(), dir.size()) == nullptr) {
        if (errno != ERANGE) return {};
        dir.resize(dir.size() * 2);
    }
    dir.resize(dir.find('\0'));
    return dir;
}

std::string read_all(const char* path) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    std::string content;
    if (!fd) return content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return content;
        }
    }
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view cmdline) {
    std::vector<std::string> arguments;
    // A trailing NUL yields no empty argument, since the loop stops once nothing is left. For
    // example, "a\0\0b" gives {"a", "", "b"}, and a last piece with no NUL is still kept.
    while (!cmdline.empty()) {
        const std::size_t end = cmdline.find('\0');
        arguments.emplace_back(cmdline.substr(0, end));
        if (end == std::string_view::npos) break;
        cmdline.remove_prefix(end + 1);
    }
    return arguments;
}

std::string launch_payload() {
    return encode_handoff(working_dir(), split_command_line(read_all("/proc/self/cmdline")));
}

std::string launch_activation_token(const char* xdg_activation_token, const char* desktop_startup_id) {
    for (const char* token : {xdg_activation_token, desktop_startup_id}) {
        // Each value must pass is_activation_token, so an unusable XDG_ACTIVATION_TOKEN falls
        // through to DESKTOP_STARTUP_ID.
        if (token != nullptr && is_activation_token(token)) return token;
    }
    return {};
}

}  // namespace quorvel::posix

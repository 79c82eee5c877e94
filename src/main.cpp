#include <csignal>
#include <unistd.h>

#include <string>

#include "platform/make_window_shell.h"
#include "shell/startup.h"

namespace {

// Standard error may be closed or a full pipe: writing to it must never fail the program.
void report_line(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is an error value, not the end of the program
    const auto desktop = quorvel::make_desktop();
    const auto shell = quorvel::make_window_shell(*desktop);
    const auto instances = quorvel::make_instance_channel();
    const auto app_data = quorvel::make_app_data_files();
    return quorvel::run_application({
        .shell = *shell,
        .desktop = *desktop,
        .settings = quorvel::k_build_settings,
        .run_on_thread_with_stack = quorvel::run_on_thread_with_stack,
        .report = report_line,
        .instances = *instances,
        .app_data = *app_data,
    });
}

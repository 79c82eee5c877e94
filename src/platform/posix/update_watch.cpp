#include "platform/posix/update_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::posix {
namespace {

constexpr int k_poll_ms = 200;

// Everything the watcher uses, made before fork: a child of a threaded process may only make
// async-signal-safe calls, so it allocates nothing.
struct Watch {
    const char* program;
    const char* kept;
    const char* folder;
    std::uint64_t kept_device;
    std::uint64_t kept_inode;
    const char* restored_line;
    std::size_t restored_length;
    const char* gone_line;
    std::size_t gone_length;
    const char* stuck_line;
    std::size_t stuck_length;
    char* const* argv;
    int process;  // pidfd of the process that becomes the new program
};

void say(const char* line, std::size_t length) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length);
}

// Whether `path` is still the very file that was kept.
bool is_kept_file(const char* path, const Watch& watch) {
    struct stat info {};
    return ::lstat(path, &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::uint64_t>(info.st_dev) == watch.kept_device &&
           static_cast<std::uint64_t>(info.st_ino) == watch.kept_inode;
}

bool confirmed(const Watch& watch) {
    return ::access(watch.kept, F_OK) != 0;
}

void reset_signals() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &default_action, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void run_program(const Watch& watch) {
    ::execv(watch.program, watch.argv);
    ::_exit(127);
}

// The first start ran as the installing process itself: it counts as failed if it ended
// before confirming (its exit status cannot be seen from here).
bool first_start_confirmed(const Watch& watch) {
    for (;;) {
        pollfd ended{watch.process, POLLIN, 0};
        const int ready = ::poll(&ended, 1, k_poll_ms);
        if (confirmed(watch)) return true;
        if (ready > 0) return false;
    }
}

enum class SecondStart { confirmed, ended_normally, failed };

SecondStart second_start(const Watch& watch) {
    const pid_t child = ::fork();
    if (child == 0) run_program(watch);
    if (child < 0) return SecondStart::failed;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (confirmed(watch)) return SecondStart::confirmed;
        if (ended == child) break;
        if (ended < 0) return SecondStart::failed;
        ::poll(nullptr, 0, k_poll_ms);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SecondStart::ended_normally : SecondStart::failed;
}

// Closes every descriptor above the standard streams except `keep` and `also_keep` (-1: none).
void close_all_but(int keep, int also_keep) {
    const int low = std::min(keep, also_keep < 0 ? keep : also_keep);
    const int high = std::max(keep, also_keep);
    unsigned from = STDERR_FILENO + 1;
    for (const int kept : {low, high}) {
        if (kept < static_cast<int>(from)) continue;
        if (static_cast<unsigned>(kept) > from) ::close_range(from, static_cast<unsigned>(kept) - 1, 0);
        from = static_cast<unsigned>(kept) + 1;
    }
    ::close_range(from, UINT_MAX, 0);
}

[[noreturn]] void watch_and_restore(const Watch& watch) {
    if (first_start_confirmed(watch)) ::_exit(0);
    const SecondStart second = second_start(watch);
    if (second != SecondStart::failed) ::_exit(0);
    // Only the file that was kept goes back, and the line tells what really happened.
    if (!is_kept_file(watch.kept, watch)) {
        say(watch.gone_line, watch.gone_length);
        ::_exit(1);
    }
    if (::rename(watch.kept, watch.program) != 0 || !is_kept_file(watch.program, watch)) {
        say(watch.stuck_line, watch.stuck_length);  // a later start still finds the kept copy
        ::_exit(1);
    }
    const int folder = ::open(watch.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    say(watch.restored_line, watch.restored_length);
    run_program(watch);
}

}  // namespace

void watch_new_program(const UpdateWatchPlan& plan) noexcept {
    try {
        const std::string program = plan.program.string();
        const std::string kept = plan.kept.string();
        const std::string folder = plan.program.parent_path().string();
        const std::string failed = "update failed: Quorvel Cloud " + plan.new_version + " could not start";
        const std::string restored = failed + ", so " + plan.previous_version + " is back\n";
        const std::string gone = failed + ", and the copy of " + plan.previous_version + " kept beside it (" + kept +
                                 ") is gone or was replaced: nothing was put back; install " +
                                 plan.previous_version + " again\n";
        const std::string stuck = failed + ", and " + plan.previous_version + " could not be put back: rename " +
                                  kept + " to " + program + " by hand\n";
        std::vector<char*> argv;
        for (const std::string& arg : plan.args) argv.push_back(const_cast<char*>(arg.c_str()));
        if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
        argv.push_back(nullptr);

        // Close-on-exec: this process's copy goes when it becomes the new program.
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
        if (process < 0) return;
        const Watch watch{.program = program.c_str(),
                          .kept = kept.c_str(),
                          .folder = folder.c_str(),
                          .kept_device = plan.kept_device,
                          .kept_inode = plan.kept_inode,
                          .restored_line = restored.c_str(),
                          .restored_length = restored.size(),
                          .gone_line = gone.c_str(),
                          .gone_length = gone.size(),
                          .stuck_line = stuck.c_str(),
                          .stuck_length = stuck.size(),
                          .argv = argv.data(),
                          .process = process};

        // Twice forked, so that the watcher is nobody's child to wait for.
        const pid_t middle = ::fork();
        if (middle == 0) {
            if (::fork() != 0) ::_exit(0);
            reset_signals();
            // Only the standard streams, the watched process and the update lock stay open: no
            // window system, bus or other lock of the old program lives on in the watcher.
            close_all_but(process, plan.update_lock);
            watch_and_restore(watch);
        }
        if (middle > 0) ::waitpid(middle, nullptr, 0);
        ::close(process);
    } catch (...) {
        // Out of memory before forking: the update goes on without a watch.
    }
}

}  // namespace quorvel::posix

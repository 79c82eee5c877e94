// The watch over a newly installed program, with stand-in programs: shell scripts that note each
// run in a log and fail, confirm or misbehave as each case asks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/relaunch.h"
#include "platform/posix/update_watch.h"

namespace quorvel::posix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempDir {
    std::string path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-watch-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_program(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms(0755));
}

// How the new program behaves on its n-th run ($n), given the kept copy's path ($1) and the log ($2).
struct Case {
    const char* name;
    const char* new_program;
    const char* log;              // the runs, in order, once the watch has ended
    bool program_is_new;          // at the end, the new program is still at its path
    const char* line;             // what the watch says, if anything
};

const Case k_cases[] = {
    {"confirms at once", "rm \"$1\"\n", "new\n", true, ""},
    {"fails once, then confirms", "[ $n -ge 2 ] && rm \"$1\"\nexit $((n < 2))\n", "new\nnew\n", true, ""},
    {"ends well twice without confirming", "exit 0\n", "new\nnew\n", true, ""},
    {"fails every time", "exit 1\n", "new\nnew\nold\n", false,
     "update failed: Quorvel Cloud 2.0.0 could not start, so 1.0.0 is back\n"},
    {"dies of a signal every time", "kill -KILL $$\n", "new\nnew\nold\n", false,
     "update failed: Quorvel Cloud 2.0.0 could not start, so 1.0.0 is back\n"},
    // Another file took the kept name meanwhile: it is not what was kept, so it never goes back.
    {"kept copy replaced", "[ $n -eq 2 ] && cp \"$1\" \"$1.other\" && mv \"$1.other\" \"$1\"\nexit 1\n",
     "new\nnew\n", true,
     "update failed: Quorvel Cloud 2.0.0 could not start, and the copy of 1.0.0 kept beside it (KEPT) is gone or "
     "was replaced: nothing was put back; install 1.0.0 again\n"},
    // The path became a folder with something in it: the rename back fails.
    {"rename back fails", "[ $n -eq 2 ] && rm \"$0\" && mkdir \"$0\" && touch \"$0/in-the-way\"\nexit 1\n",
     "new\nnew\n", false,
     "update failed: Quorvel Cloud 2.0.0 could not start, and 1.0.0 could not be put back: rename KEPT to PROGRAM "
     "by hand\n"},
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool lock_is_free(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

template <typename Done>
bool wait_for(Done done) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

TEST(UpdateWatch, PutsBackOnlyWhatItKeptAndSaysWhatHappened) {
    for (const Case& test : k_cases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        const std::string program = dir.path + "/quorvel-cloud";
        const std::string kept = dir.path + "/.quorvel-cloud.before-2.0.0-abc123";
        const std::string log = dir.path + "/log";
        const std::string said = dir.path + "/stderr";
        const std::string count = "n=$(($(grep -c . \"$2\" 2>/dev/null || true) + 1))\necho new >>\"$2\"\n";
        write_program(program, count + test.new_program);
        write_program(kept, "echo old >>\"$2\"\n");
        struct stat kept_file {};
        ASSERT_EQ(::lstat(kept.c_str(), &kept_file), 0);
        const std::string old_program = read_text(kept);

        // The installer holds the update lock of the folder and hands it to the watch.
        const int update_lock = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(update_lock, LOCK_EX | LOCK_NB), 0);
        const UpdateWatchPlan plan{.program = program,
                                   .kept = kept,
                                   .kept_device = kept_file.st_dev,
                                   .kept_inode = kept_file.st_ino,
                                   .update_lock = update_lock,
                                   .new_version = "2.0.0",
                                   .previous_version = "1.0.0",
                                   .args = {program, kept, log}};
        const pid_t installing = ::fork();
        if (installing == 0) {  // becomes the new program, as the updated process does
            const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(out, STDERR_FILENO);
            watch_new_program(plan);
            (void)relaunch(program, plan.args);
            ::_exit(127);
        }
        ::close(update_lock);
        ASSERT_GT(installing, 0);
        ASSERT_EQ(::waitpid(installing, nullptr, 0), installing);

        // The lock goes with the watch.
        ASSERT_TRUE(wait_for([&] { return lock_is_free(dir.path); }));
        ASSERT_TRUE(wait_for([&] { return read_text(log) == test.log; })) << read_text(log);
        const std::string line = replace_all(replace_all(test.line, "KEPT", kept), "PROGRAM", program);
        EXPECT_EQ(read_text(said), line);
        if (test.program_is_new) {
            EXPECT_NE(read_text(program), old_program);
        }
        if (std::string(test.log).ends_with("old\n")) {
            EXPECT_EQ(read_text(program), old_program);
            EXPECT_FALSE(fs::exists(kept));
        }
    }
}

}  // namespace
}  // namespace quorvel::posix

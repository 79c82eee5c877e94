/*
 * Tests the POSIX side of single-instance support and app-data storage against the real file
 * system, real sockets and real processes. private_runtime_dir is given the environment values and
 * the user id as arguments, so each fallback case can be chosen directly. The lock and socket
 * tests act as a second process by forking or by starting a thread, and use a pipe or polling
 * loops to put their steps in order. Afterwards the app-data and move tests list the folder to
 * check what is left in it. The remaining tests check small helpers that split launch payloads,
 * pick the config home and choose an activation token.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/posix/app_data_files.h"
#include "platform/posix/instance_lock.h"
#include "platform/posix/launch_payload.h"
#include "platform/posix/local_socket.h"
#include "platform/posix/move_without_replacing.h"
#include "shell/handoff_frame.h"

namespace quorvel::posix {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

// A fresh private folder, removed with everything in it at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-test-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX inside pattern's own buffer, which is why the
        // pattern is a mutable string passed through data(). It creates the folder with mode 0700,
        // and the result is copied into path before pattern goes away.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Uses lstat, so a symbolic link reports its own mode and not its target's. The 0777 mask drops
// the file type and the setuid, setgid and sticky bits, so results compare directly with numbers
// such as 0700. If lstat fails, info stays zeroed and the result is 0.
unsigned mode_of(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(PosixInstance, RuntimeFolderMustBePrivateToTheUser) {
    const uid_t uid = ::geteuid();
    const std::string name = "app-sim";
    TempDir runtime;
    TempDir home;
    const std::string cache = home.path + "/.cache";
    // The expected fallback is <home>/.cache/<name>-<uid>. For example, uid 1000 gives
    // .../.cache/app-sim-1000.
    const std::string fallback = cache + "/" + name + "-" + std::to_string(uid);
    // The lambda fixes home, name and uid, so each call below varies only the runtime and cache
    // values.
    const auto dir = [&](const char* xdg_runtime_dir, const char* xdg_cache_home = nullptr) {
        return private_runtime_dir(xdg_runtime_dir, xdg_cache_home, home.path.c_str(), name, uid);
    };
    // The new runtime folder is this user's and mode 0700, so it is returned unchanged and no
    // cache folder is created.
    EXPECT_EQ(dir(runtime.path.c_str()).value_or(""), runtime.path);
    EXPECT_FALSE(fs::exists(cache));

    ::chmod(runtime.path.c_str(), 0755);  // open to others: not used
    // Once the runtime folder is readable by others it is passed over, and the fallback is created
    // under the cache with mode 0700.
    EXPECT_EQ(dir(runtime.path.c_str()).value_or(""), fallback);
    EXPECT_EQ(mode_of(fallback), 0700u);
    // A null runtime value, a relative one, and an empty one paired with a relative cache value
    // all land on the same fallback. Relative paths are not accepted for either variable.
    EXPECT_EQ(dir(nullptr).value_or(""), fallback);
    EXPECT_EQ(dir("relative/dir").value_or(""), fallback);
    EXPECT_EQ(dir("", "relative/cache").value_or(""), fallback);
    const std::string elsewhere = runtime.path + "/cache";  // XDG_CACHE_HOME is honoured
    EXPECT_EQ(dir(nullptr, elsewhere.c_str()).value_or(""), elsewhere + "/" + name + "-" + std::to_string(uid));
    // With no runtime folder, no cache folder and no home there is nowhere left to try, so the
    // result is an error.
    EXPECT_FALSE(private_runtime_dir(nullptr, nullptr, nullptr, name, uid));

    ::chmod(fallback.c_str(), 0750);  // someone opened up the fallback folder: refused, not repaired
    EXPECT_FALSE(dir(nullptr));
    fs::remove(fallback);
    // This link points at a folder that is itself private and owned by this user, yet it is still
    // refused.
    fs::create_directory_symlink(runtime.path, fallback);  // a link in its place: refused
    EXPECT_FALSE(dir(nullptr));
    fs::remove(fallback);
}

TEST(PosixInstance, AnotherUserCannotTakeTheFallbackFolderFirst) {
    // Another user makes every name this user's guard could use in the shared temporary folder.
    constexpr uid_t k_other_uid = 65534;
    // Changing to another user needs root privileges, so without root the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    // The process id in the name keeps concurrent runs apart. shared is the name the other user
    // takes in /tmp before this user gets to it.
    const std::string name = "quorvel-unit-" + std::to_string(::getpid()) + "-sim";
    const std::string shared = "/tmp/" + name + "-" + std::to_string(::geteuid());
    const pid_t other = ::fork();
    if (other == 0) {
        // setgid must come before setuid, because once the process has given up root it may no
        // longer change its group.
        const bool made = ::setgid(k_other_uid) == 0 && ::setuid(k_other_uid) == 0 && ::mkdir(shared.c_str(), 0700) == 0;
        ::_exit(made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    // The child must really have created the folder, or the test would not prove anything.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    TempDir home;
    // With no XDG values given, the folder must come from home's cache and not from the name
    // already taken in /tmp.
    const auto dir = private_runtime_dir(nullptr, nullptr, home.path.c_str(), name, ::geteuid());
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_TRUE(dir->starts_with(home.path + "/.cache/")) << *dir;
    EXPECT_EQ(mode_of(*dir), 0700u);
    // The lock inside the chosen folder is taken normally, which shows the folder is usable.
    auto lock = try_lock_file(*dir + "/" + name);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->state, LockState::taken);
    fs::remove(shared);
}

TEST(PosixInstance, LockIsExclusiveAndFreedWhenItsHolderIsKilled) {
    TempDir dir;
    const std::string path = dir.path + "/app-sim";
    int ready[2];
    // The pipe tells the parent when the child has tried the lock, so the held_elsewhere check at
    // 123 cannot run before the child holds it.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto lock = try_lock_file(path);
        // The child reports 't' if it got the lock and 'x' otherwise. It then pauses, which keeps
        // the lock held until the process is killed.
        const char state = lock && lock->state == LockState::taken ? 't' : 'x';
        [[maybe_unused]] const auto written = ::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(state, 't');
    EXPECT_EQ(try_lock_file(path)->state, LockState::held_elsewhere);

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    auto mine = try_lock_file(path);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->state, LockState::taken);
    EXPECT_EQ(mode_of(path), 0600u);
    // mine is still alive here. A second call in the same process is still refused, so the lock
    // belongs to the open file description and not to the process.
    EXPECT_EQ(try_lock_file(path)->state, LockState::held_elsewhere);  // another open description of it
}

TEST(PosixInstance, StaleSocketIsReplacedAndOnlyItsOwnerMayUseIt) {
    TempDir dir;
    const std::string path = dir.path + "/app-siw";
    {
        // When stale leaves this scope its descriptor closes but the socket file stays on disk.
        auto stale = listen_local(path);  // as left by a killed instance: the file stays
        ASSERT_TRUE(stale);
    }
    // Nothing listens on the stale file, so connecting fails.
    EXPECT_FALSE(connect_local(path));
    // Listening again over the stale file succeeds, so the old file has been replaced.
    auto listening = listen_local(path);
    ASSERT_TRUE(listening) << listening.error().message;
    EXPECT_EQ(mode_of(path), 0600u);

    auto client = connect_local(path);
    ASSERT_TRUE(client);
    // send_and_wait blocks until the answer arrives, so it runs on its own thread while this
    // thread plays the receiver. The optional stays empty until the call returns, and join at 165
    // makes reading it safe.
    std::optional<Result<void>> sent;
    std::thread sender([&] {
        // The s literal keeps the embedded NUL, so the payload is six bytes long.
        sent = send_and_wait(client->get(), frame_handoff(1543, "/w\0app"s), std::chrono::steady_clock::now() + 10s);
    });
    UniqueFd peer;
    // Polls for the connection up to 500 times, sleeping 2 ms after each try, which allows about
    // one second.
    for (int i = 0; i < 500 && !peer; ++i, std::this_thread::sleep_for(2ms)) peer = accept_same_user(listening->get());
    ASSERT_TRUE(peer);
    FrameReader reader;
    char buffer[64];
    // Feeds the reader whatever recv returns until a whole frame has arrived. An empty or failed
    // recv just waits 1 ms and tries again.
    while (reader.state() == FrameReader::State::reading) {
        const ssize_t got = ::recv(peer.get(), buffer, sizeof buffer, 0);
        if (got > 0) reader.feed({buffer, static_cast<std::size_t>(got)});
        if (got <= 0) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(reader.state(), FrameReader::State::complete);
    EXPECT_EQ(reader.payload(), "/w\0app"s);
    // Sends the one-byte answer that ends the sender's wait. MSG_NOSIGNAL makes a closed peer fail
    // with an error instead of raising SIGPIPE.
    ASSERT_EQ(::send(peer.get(), &k_frame_answer, 1, MSG_NOSIGNAL), 1);
    sender.join();
    EXPECT_TRUE(sent && *sent);
}

TEST(PosixInstance, SocketInADeepFolderStillWorks) {
    // A home folder deep enough that the socket's path is longer than a socket address holds.
    TempDir dir;
    // The path is 24 characters for /tmp/quorvel-test-XXXXXX, plus 1 + 60 + 1 + 60, plus 8 for
    // /app-siw. That makes 154 characters, more than the 108 bytes of sun_path on Linux.
    const std::string deep = dir.path + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    fs::create_directories(deep);
    const std::string path = deep + "/app-siw";
    auto listening = listen_local(path);
    ASSERT_TRUE(listening) << listening.error().message;
    // The socket file must still appear at the full deep path, with owner-only mode.
    EXPECT_TRUE(fs::is_socket(path));
    EXPECT_EQ(mode_of(path), 0600u);
    auto peer = connect_local(path);
    ASSERT_TRUE(peer) << peer.error().message;
    UniqueFd accepted;
    // Polls accept up to 100 times with 10 ms pauses, allowing about one second.
    for (int tries = 0; tries < 100 && !accepted; ++tries) {
        accepted = accept_same_user(listening->get());
        if (!accepted) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(accepted);
}

TEST(PosixInstance, SenderGivesUpAtItsDeadline) {
    TempDir dir;
    const std::string path = dir.path + "/app-siw";
    auto listening = listen_local(path);
    ASSERT_TRUE(listening);
    auto client = connect_local(path);
    ASSERT_TRUE(client);
    // Connecting succeeds because the socket is listening, but nothing accepts or answers, so the
    // call can only end by reaching its 50 ms deadline.
    const auto outcome =
        send_and_wait(client->get(), frame_handoff(1543, "x"), std::chrono::steady_clock::now() + 50ms);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "the receiver did not answer in time");
}

TEST(PosixAppData, ReplaceWritesTheWholeFileAndLeavesNothingElse) {
    TempDir root;
    PosixAppDataFiles files(root.path + "/config");
    // Reading before any write fails, since the file does not exist yet.
    EXPECT_FALSE(files.read("com.example", ".state.json"));
    ASSERT_TRUE(files.replace("com.example", ".state.json", "{}"));
    // The second replace overwrites the first, and only the last content is read back.
    ASSERT_TRUE(files.replace("com.example", ".state.json", "{\n  \"a\": 1\n}"));
    EXPECT_EQ(files.read("com.example", ".state.json").value_or(""), "{\n  \"a\": 1\n}");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.path + "/config/com.example")) {
        names.push_back(entry.path().filename().string());
    }
    // Only the final file remains, with no temporary left beside it.
    EXPECT_EQ(names, std::vector<std::string>{".state.json"});
    // The config root itself is created private to the user.
    EXPECT_EQ(mode_of(root.path + "/config"), 0700u);

    ::chmod((root.path + "/config/com.example").c_str(), 0500);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_FALSE(files.replace("com.example", ".state.json", "lost"));
        EXPECT_EQ(files.read("com.example", ".state.json").value_or(""), "{\n  \"a\": 1\n}");
    }
    ::chmod((root.path + "/config/com.example").c_str(), 0700);
}

// A temporary is the file's exact name, then a dot, then exactly six ASCII letters or digits.
TEST(PosixAppData, OnlyTheExactTemporaryNamesOfTheFileCountAsItsTemporaries) {
    const struct {
        const char* entry;
        bool temporary;
    } cases[] = {
        {".state.json.aB3xY9", true},
        {".state.json.000000", true},
        {".state.json", false},
        {".state.json.aB3xY", false},    // five letters
        {".state.json.aB3xY9z", false},  // seven
        {".state.json.aB3-Y9", false},   // not a letter or digit
        {".state.json_aB3xY9", false},
        {".state.json.aB3xY9.json", false},
        {".other.json.aB3xY9", false},
        {"x.state.json.aB3xY9", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_temporary_of(".state.json", c.entry), c.temporary) << c.entry;
    // An empty file name matches nothing, even though ".abcdef" is a dot followed by six letters.
    EXPECT_FALSE(is_temporary_of("", ".abcdef"));
}

TEST(PosixAppData, ReplaceRemovesWhatAKilledReplaceLeftAndNothingElse) {
    TempDir root;
    PosixAppDataFiles files(root.path);
    const std::string folder = root.path + "/com.example";
    fs::create_directory(folder);
    // The temporary ofstream writes its text and closes at the end of the expression.
    const auto touch = [&](const std::string& name) { std::ofstream(folder + "/" + name) << "partial"; };
    for (const char* name : {".state.json.Xk29aQ", ".state.json.000001", ".state.json.bak", ".other.json.Xk29aQ"}) {
        touch(name);
    }
    // The directory and the link below both have names of the temporary form. They must still
    // survive, because only regular files are cleaned up.
    fs::create_directory(folder + "/.state.json.dir001");      // not a file
    fs::create_symlink(folder + "/.state.json.bak", folder + "/.state.json.link01");  // nor a link

    // replace deletes .state.json.Xk29aQ and .state.json.000001. It keeps .bak, which has three
    // letters; the other file's temporary; and the directory and link of the temporary form.
    ASSERT_TRUE(files.replace("com.example", ".state.json", "{}"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{".state.json", ".state.json.bak", ".other.json.Xk29aQ",
                                            ".state.json.dir001", ".state.json.link01"}));
}

TEST(PosixMove, AnExistingFileIsNeverReplaced) {
    const auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Both functions are run through the same checks, which only works because they share one
    // signature.
    for (const auto move : {&move_without_replacing, &move_by_reserving}) {
        TempDir root;
        const std::string part = root.path + "/.part", target = root.path + "/cat.png";
        write(part, "new");
        write(target, "the user's");
        ::symlink("/nonexistent", (root.path + "/link.png").c_str());
        // The target exists, so nothing moves and the source stays where it was.
        EXPECT_EQ(move(part, target), Moved::taken);
        // The existence check does not follow links, so a link pointing nowhere still blocks the
        // name.
        EXPECT_EQ(move(part, root.path + "/link.png"), Moved::taken) << "a dangling link is something too";
        EXPECT_EQ(read(target), "the user's");
        EXPECT_EQ(read(part), "new");

        // A free name receives the file, and the source name is gone afterwards.
        EXPECT_EQ(move(part, root.path + "/cat (1).png"), Moved::done);
        EXPECT_EQ(read(root.path + "/cat (1).png"), "new");
        EXPECT_FALSE(fs::exists(part));
        // The source is gone by now, so the move fails, and the target name must stay free.
        EXPECT_EQ(move(part, root.path + "/cat (2).png"), Moved::failed);
        EXPECT_FALSE(fs::exists(root.path + "/cat (2).png")) << "no reservation is left behind";
    }
}

TEST(PosixAppData, ConfigHomeFollowsTheDesktopConvention) {
    // An absolute XDG_CONFIG_HOME is used as given. A null, empty or relative value falls back to
    // <home>/.config.
    EXPECT_EQ(config_home("/x/config", "/home/ann"), "/x/config");
    EXPECT_EQ(config_home(nullptr, "/home/ann"), "/home/ann/.config");
    EXPECT_EQ(config_home("", "/home/ann"), "/home/ann/.config");
    EXPECT_EQ(config_home("rel", "/home/ann"), "/home/ann/.config");
}

TEST(PosixLaunch, CommandLineKeepsEmptyArguments) {
    // Fields end at each NUL. The trailing NUL ends "two words" instead of starting an empty
    // field, while the double NUL in "app\0\0" yields one empty field.
    EXPECT_EQ(split_command_line("app\0\0two words\0"s), (std::vector<std::string>{"app", "", "two words"}));
    EXPECT_EQ(split_command_line("app\0\0"s), (std::vector<std::string>{"app", ""}));
    EXPECT_EQ(split_command_line(""), std::vector<std::string>{});
    // The payload starts with the current directory, so the first NUL sits at an index equal to
    // the directory path's length.
    EXPECT_EQ(launch_payload().find('\0'), fs::current_path().string().size());
}

TEST(Activation, ALaunchPrefersItsWaylandToken) {
    // A non-empty Wayland token is preferred. An empty one counts as absent, and with both absent
    // the result is an empty string.
    EXPECT_EQ(posix::launch_activation_token("wl", "x11_TIME1"), "wl");
    EXPECT_EQ(posix::launch_activation_token(nullptr, "x11_TIME1"), "x11_TIME1");
    EXPECT_EQ(posix::launch_activation_token("", "x11_TIME1"), "x11_TIME1");
    EXPECT_EQ(posix::launch_activation_token(nullptr, nullptr), "");
}

}  // namespace
}  // namespace quorvel::posix

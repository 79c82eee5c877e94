/*
 * Drives run_application end to end against a fake shell, desktop, instance channel, app-data
 * folder and set of updater ports, then checks the exit status, the reported lines and what each
 * fake saw. Each test builds a System of fakes and arranges failures or behaviour through the
 * fakes' fields and the shell's while_running hook. It then calls start, which runs the whole
 * startup and returns once the fake event loop ends. Detached update work never runs by itself: it
 * waits in a TaskQueue until a hook calls run_all, so the order of window, check, prompt, install
 * and exit clean-up can be checked step by step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "shell/app_config.h"
#include "shell/hand_off_cleanup.h"
#include "shell/startup.h"
#include "shell/window_state_file.h"
#include "fakes.h"
#include "system_fakes.h"
#include "helpers.h"

namespace quorvel {
namespace {

using fakes::FakeDesktop;
using fakes::FakeShell;
using fakes::FakeWindow;
using update::testing::encode_base64;
using update::testing::read_fixture;

// Detached tasks wait in a queue until the test runs them.
struct TaskQueue {
    // Tasks handed to UpdaterPorts::run_detached, in the order they were queued.
    std::vector<std::function<void()>> waiting;
    void run_all() {
        // Indexes instead of using iterators, and re-reads size() on each pass, because a running
        // task may append to this vector and make it reallocate; a task queued this way runs in
        // the same call.
        for (std::size_t next = 0; next < waiting.size(); ++next) waiting[next]();  // tasks may queue more
        // Cleared only after every task has run, including those queued during the loop.
        waiting.clear();
    }
};

// What one run_application call ended with: its return status and every line it reported through
// the line callback, in order.
struct Outcome {
    int status;
    std::vector<std::string> lines;
};

// One set of fakes shared by the run and the test's assertions; tests read the fakes' counters
// after start returns.
struct System {
    fakes::FakeInstanceChannel instances;
    fakes::FakeAppDataFiles app_data;
    TaskQueue tasks;
    std::shared_ptr<update::testing::FakeHttp> http = std::make_shared<update::testing::FakeHttp>();
    std::shared_ptr<update::testing::FakePrompt> prompt = std::make_shared<update::testing::FakePrompt>();
    std::shared_ptr<update::testing::FakeInstaller> installer = std::make_shared<update::testing::FakeInstaller>();
    std::shared_ptr<update::testing::RecordingLines> update_lines = std::make_shared<update::testing::RecordingLines>();
    // The ports point at the shared fakes, and run_detached captures this, so a System must stay
    // in place while a run uses it; relaunch stays empty until a test sets it.
    UpdaterPorts updater{
        .http = http,
        .prompt = prompt,
        .errors = update_lines,
        .installer = installer,
        .executable = std::filesystem::path("/opt/quorvel/quorvel-cloud"),
        .args = {"quorvel-cloud", "--flag"},
        .run_detached = [this](std::function<void()> task) { tasks.waiting.push_back(std::move(task)); },
        .relaunch = {},
    };
};

// Runs the whole application once with a fresh FakeDesktop and collects each reported line into
// the Outcome; the runner decides how the configuration work gets its own thread.
Outcome start(FakeShell& shell, System& system, const BuildSettings& settings = k_build_settings,
              RunOnThreadWithStack runner = run_on_thread_with_stack) {
    Outcome outcome{};
    FakeDesktop desktop;
    outcome.status = run_application({shell, desktop, settings, std::move(runner),
                                      [&](std::string_view line) { outcome.lines.emplace_back(line); },
                                      system.instances, system.app_data, system.updater});
    return outcome;
}

// For tests that need no fake besides the shell: the System lives only for this call.
Outcome start(FakeShell& shell, const BuildSettings& settings = k_build_settings,
              RunOnThreadWithStack runner = run_on_thread_with_stack) {
    System system;
    return start(shell, system, settings, std::move(runner));
}

TEST(Startup, OpensTheMainWindowOnTheStartPage) {
    FakeShell shell;
    shell.windows.reserve(1);
    // The real thread runner, the default settings and a channel that answers first, so the start
    // should succeed and report no line.
    const Outcome run = start(shell);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.lines.empty());
    ASSERT_EQ(shell.created_windows.size(), 1u);
    const WindowOptions& options = shell.created_windows[0];
    EXPECT_EQ(options.label, "main");
    EXPECT_EQ(options.first_page, "index.html");
    EXPECT_EQ(options.title, "Quorvel Cloud");
    EXPECT_EQ(options.inner_size.width, 1280);
    EXPECT_EQ(options.inner_size.height, 860);
    EXPECT_EQ(options.min_inner_size.width, 900);
    EXPECT_EQ(options.min_inner_size.height, 640);
    EXPECT_EQ(options.background.red, 15);
    EXPECT_EQ(options.background.green, 23);
    EXPECT_EQ(options.background.blue, 20);
    EXPECT_EQ(options.background.alpha, 255);
    EXPECT_FALSE(options.icon_png.empty());
}

TEST(Startup, BuildsTheConfigurationOnAThreadWithAnEightMebibyteStack) {
    FakeShell shell;
    shell.windows.reserve(1);
    std::size_t stack = 0;
    // Records the requested stack size, then hands the work to the real runner so the start still
    // completes.
    const Outcome run = start(shell, k_build_settings, [&](std::size_t bytes, const char* name, std::function<void()> work) {
        stack = bytes;
        return run_on_thread_with_stack(bytes, name, std::move(work));
    });
    EXPECT_EQ(run.status, 0);
    // 8 MiB is 8 × 1024 × 1024 = 8388608 bytes.
    EXPECT_EQ(stack, 8u * 1024 * 1024);
}

TEST(Startup, FailuresEndWithStatus101AndTheirMessage) {
    struct Case {
        const char* what;
        std::function<void(FakeShell&, BuildSettings&, RunOnThreadWithStack&)> arrange;
        std::string message;
        bool guard_taken;  // the failure comes after the single-instance guard was acquired
    };
    // The first two cases fail before the single-instance guard is taken (the thread cannot start,
    // or the version has only two parts); the last two fail after it, in the toolkit or in the
    // window.
    const Case cases[] = {
        {"no thread",
         [](FakeShell&, BuildSettings&, RunOnThreadWithStack& runner) {
             // A runner that never runs the work and returns the error text in its place.
             runner = [](std::size_t, const char*, std::function<void()>) -> Expected<void, std::string> {
                 return Unexpected<std::string>("Resource temporarily unavailable");
             };
         },
         "unable to create thread with 8MiB stack: Resource temporarily unavailable", false},
        {"bad version", [](FakeShell&, BuildSettings& settings, RunOnThreadWithStack&) { settings.version = "0.1"; },
         "failed to construct the application configuration: expected major.minor.patch in version \"0.1\"", false},
        {"shell fails",
         [](FakeShell& shell, BuildSettings&, RunOnThreadWithStack&) { shell.build_error = "cannot open the display"; },
         "error while running Quorvel Cloud: cannot open the display", true},
        {"window fails",
         [](FakeShell& shell, BuildSettings&, RunOnThreadWithStack&) { shell.window_error = "no web view"; },
         "Failed to setup app: no web view", true},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        System system;
        BuildSettings settings = k_build_settings;
        RunOnThreadWithStack runner = run_on_thread_with_stack;
        // Each case changes only what it needs, on fresh copies of the shell, settings and runner.
        c.arrange(shell, settings, runner);
        const Outcome run = start(shell, system, settings, runner);
        EXPECT_EQ(run.status, 101) << c.what;
        // Exactly one line: the failure message and nothing else.
        EXPECT_EQ(run.lines, std::vector<std::string>{c.message}) << c.what;
        // A guard that was taken is given back; the window-state file is left as it was.
        EXPECT_EQ(system.instances.acquired_as.size(), c.guard_taken ? 1u : 0u) << c.what;
        EXPECT_EQ(system.instances.released, c.guard_taken ? 1 : 0) << c.what;
        EXPECT_EQ(system.app_data.writes, 0) << c.what;
    }
}

TEST(Startup, LaterLaunchHandsOverAndEndsWithStatus0BeforeAnythingElse) {
    FakeShell shell;
    System system;
    // Every acquire answers later, since the fake repeats its last role.
    system.instances.roles = {InstanceRole::later};
    const Outcome run = start(shell, system);
    EXPECT_EQ(run.status, 0);
    // The hand-over path reports nothing.
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(shell.built_with);  // the toolkit was never started
    EXPECT_TRUE(shell.created_windows.empty());
}

TEST(Startup, WindowStateIsRestoredBeforeTheWindowShowsAndWrittenAtExit) {
    FakeShell shell;
    shell.windows.reserve(1);
    System system;
    // A saved record for the main window, stored in the format the shell reads back.
    WindowStateRecord saved{1000, 700, 0, 0, 200, 150, true, true, true, false};
    // The app-data key of the window-state file, with the folder and name joined the way the fake
    // joins them.
    const std::string path = fakes::FakeAppDataFiles::key("com.larkspan.quorvel.cloud", ".window-state.json");
    system.app_data.files[path] = write_window_states({{"main", saved}});
    // Runs inside the fake loop once the window exists, so it can check what startup did to the
    // window and then change it.
    shell.while_running = [&] {
        ASSERT_EQ(shell.windows.size(), 1u);
        FakeWindow& window = shell.windows[0];
        // The saved state is applied before show and focus, so the window never appears at its
        // default place and size.
        EXPECT_EQ(window.requests, (std::vector<std::string>{"set_decorated", "set_outer_position", "set_inner_size",
                                                             "maximize", "set_fullscreen", "show", "focus"}));
        // Leaves the maximised state, then moves and resizes, so the write at exit must pick up
        // the new values.
        window.maximized = false;
        window.move_to({40, 30});
        window.resize_to({950, 650});
    };
    const Outcome run = start(shell, system);
    EXPECT_EQ(run.status, 0);
    // The record written at exit carries the values set in the loop: 950 by 650 at 40, 30, and no
    // longer maximised.
    EXPECT_EQ(read_window_states(system.app_data.files.at(path))->at("main"),
              (WindowStateRecord{950, 650, 40, 30, 0, 0, false, true, true, false}));
}

// A release 0.2.0 on the update server, signed with the test key the settings trust.
struct PublishedRelease {
    // A copy of the build settings whose update key is replaced by the test public key.
    BuildSettings settings = k_build_settings;
    std::string public_key = encode_base64(read_fixture("test.pub"));

    // Serves the manifest and the release binary from the fake HTTP client, under the settings'
    // update host.
    explicit PublishedRelease(System& system) {
        settings.update_pubkey = public_key;
        const std::string host = "https://" + std::string(settings.update_host);
        const nlohmann::json manifest = {{"version", "0.2.0"},
                                         {"url", host + "/quorvel/desktop/release.bin"},
                                         {"signature", encode_base64(read_fixture("prehashed-version.minisig"))}};
        // The manifest gives version 0.2.0, the download URL and a signature made with the test
        // key.
        system.http->responses[host + "/quorvel/desktop/latest.json"] = {.body = manifest.dump()};
        system.http->responses[host + "/quorvel/desktop/release.bin"] = {.body = read_fixture("release.bin")};
    }
};

TEST(StartupUpdate, TheCheckStartsOnceTheWindowExistsAndNeverHoldsUpTheLoop) {
    FakeShell shell;
    System system;
    PublishedRelease release(system);
    bool checked_before_window = false;
    // Notes whether any update task was queued while no window had been created yet, then queues
    // the task as usual.
    system.updater.run_detached = [&](std::function<void()> task) {
        checked_before_window = checked_before_window || shell.created_windows.empty();
        system.tasks.waiting.push_back(std::move(task));
    };
    shell.while_running = [&] {
        // Inside the loop the check has been queued but has not run, and no HTTP request has gone
        // out, so the loop did not wait on it.
        EXPECT_EQ(system.tasks.waiting.size(), 1u);  // queued, not yet run: the window came first
        EXPECT_TRUE(system.http->requests.empty());
    };
    const Outcome run = start(shell, system, release.settings);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(checked_before_window);
}

TEST(StartupUpdate, AnInstalledUpdateEndsTheLoopAndRelaunchesAfterTheExitCleanUp) {
    struct Case {
        const char* what;
        bool accept;
        std::optional<std::string> relaunch_failure;
        int status;
        std::vector<std::string> lines;
    };
    // Declining changes nothing; installing quits the loop and relaunches; a failed relaunch
    // becomes status 1 and one update error line.
    const Case cases[] = {
        {"declined", false, std::nullopt, 0, {}},
        {"installed", true, std::nullopt, 0, {}},
        {"cannot start", true, "could not start /opt/quorvel/quorvel-cloud: Permission denied", 1,
         {"update failed: could not start /opt/quorvel/quorvel-cloud: Permission denied"}},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        System system;
        PublishedRelease release(system);
        const std::string state = fakes::FakeAppDataFiles::key("com.larkspan.quorvel.cloud", ".window-state.json");
        int relaunches = 0;
        // Counts relaunches and checks that the window-state file already exists, which shows the
        // exit clean-up ran first; it fails with the case's message when one is given.
        system.updater.relaunch = [&]() -> Result<void> {
            ++relaunches;
            EXPECT_TRUE(system.app_data.files.contains(state)) << c.what << ": the exit clean-up comes first";
            if (c.relaunch_failure) return fail(ErrorKind::io, *c.relaunch_failure);
            return {};
        };
        shell.while_running = [&] {
            // This first run performs the check, which fetches the manifest and shows the prompt,
            // leaving an answer callback behind.
            system.tasks.run_all();
            ASSERT_TRUE(system.prompt->answer) << c.what;
            // Answers the prompt, and the next run_all runs whatever tasks the answer queued.
            system.prompt->answer(c.accept);
            system.tasks.run_all();
        };

        const Outcome run = start(shell, system, release.settings);
        ASSERT_EQ(system.prompt->shown.size(), 1u) << c.what;
        // The prompt names the release's version and the build's own version, 0.1.1.
        EXPECT_EQ(system.prompt->shown[0].message,
                  "Quorvel Cloud 0.2.0 is ready (you have 0.1.1). Install it now? The app restarts.");
        EXPECT_EQ(system.installer->installs, c.accept ? 1 : 0) << c.what;
        // Only an accepted update asks the shell to quit its loop.
        EXPECT_EQ(shell.quit_calls, c.accept ? 1 : 0) << c.what;
        EXPECT_EQ(relaunches, c.accept ? 1 : 0) << c.what;
        // A relaunch failure ends with status 1, not the 101 of startup failures, and its text
        // reaches the update error port with the "update failed: " prefix.
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(system.update_lines->lines, c.lines) << c.what;
    }
}

// The Windows hand-off runs the exit clean-up from an update task, while the loop still runs,
// and re-arms it when the installer does not start.
TEST(StartupUpdate, AHandOffRunsTheExitCleanUpAndAFailedOneRearmsIt) {
    FakeShell shell;
    shell.windows.reserve(1);
    System system;
    const std::string path = fakes::FakeAppDataFiles::key("com.larkspan.quorvel.cloud", ".window-state.json");
    shell.while_running = [&] {
        FakeWindow& window = shell.windows.at(0);
        window.move_to({40, 30});
        // Runs the exit clean-up now, while the loop still runs, so the state file already holds x
        // = 40.
        hand_off_cleanup().run();
        ASSERT_TRUE(system.app_data.files.contains(path)) << "written by the hand-off's clean-up";
        EXPECT_EQ(read_window_states(system.app_data.files.at(path))->at("main").x, 40);
        // Re-arming lets the exit clean-up run once more, so the move to 90, 80 made after it must
        // reach the file at exit.
        hand_off_cleanup().rearm();
        window.move_to({90, 80});
    };
    EXPECT_EQ(start(shell, system).status, 0);
    EXPECT_EQ(read_window_states(system.app_data.files.at(path))->at("main").x, 90) << "written again at exit";
    // Emptying the files lets the next check show that the final run call writes nothing.
    system.app_data.files.clear();
    hand_off_cleanup().run();  // unbound once the program ended: nothing happens
    EXPECT_TRUE(system.app_data.files.empty());
}

TEST(StartupUpdate, UpdaterSettingsThatDoNotValidateEndTheStart) {
    FakeShell shell;
    System system;
    BuildSettings settings = k_build_settings;
    // A host containing a space fails the updater settings check.
    settings.update_host = "downloads example";
    const Outcome run = start(shell, system, settings);
    EXPECT_EQ(run.status, 101);
    ASSERT_EQ(run.lines.size(), 1u);
    // Only the start of the message is fixed: the shell's error prefix followed by the updater's
    // validation text.
    EXPECT_TRUE(run.lines[0].starts_with(
        "error while running Quorvel Cloud: invalid settings for the `updater` service (plugins.updater): "))
        << run.lines[0];
    EXPECT_TRUE(shell.created_windows.empty());
    // Validation failed before any update task was queued.
    EXPECT_TRUE(system.tasks.waiting.empty());
    EXPECT_EQ(system.instances.released, 1);  // the guard, initialised first, is given back
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "shell/app_config.h"
#include "shell/startup.h"
#include "shell/window_state_file.h"
#include "fakes.h"
#include "system_fakes.h"

namespace quorvel {
namespace {

using fakes::FakeDesktop;
using fakes::FakeShell;
using fakes::FakeWindow;

struct Outcome {
    int status;
    std::vector<std::string> lines;
};

struct System {
    fakes::FakeInstanceChannel instances;
    fakes::FakeAppDataFiles app_data;
};

Outcome start(FakeShell& shell, System& system, const BuildSettings& settings = k_build_settings,
              RunOnThreadWithStack runner = run_on_thread_with_stack) {
    Outcome outcome{};
    FakeDesktop desktop;
    outcome.status = run_application({shell, desktop, settings, std::move(runner),
                                      [&](std::string_view line) { outcome.lines.emplace_back(line); },
                                      system.instances, system.app_data});
    return outcome;
}

Outcome start(FakeShell& shell, const BuildSettings& settings = k_build_settings,
              RunOnThreadWithStack runner = run_on_thread_with_stack) {
    System system;
    return start(shell, system, settings, std::move(runner));
}

TEST(Startup, OpensTheMainWindowOnTheStartPage) {
    FakeShell shell;
    shell.windows.reserve(1);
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
    const Outcome run = start(shell, k_build_settings, [&](std::size_t bytes, const char* name, std::function<void()> work) {
        stack = bytes;
        return run_on_thread_with_stack(bytes, name, std::move(work));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(stack, 8u * 1024 * 1024);
}

TEST(Startup, FailuresEndWithStatus101AndTheirMessage) {
    struct Case {
        const char* what;
        std::function<void(FakeShell&, BuildSettings&, RunOnThreadWithStack&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"no thread",
         [](FakeShell&, BuildSettings&, RunOnThreadWithStack& runner) {
             runner = [](std::size_t, const char*, std::function<void()>) -> Expected<void, std::string> {
                 return Unexpected<std::string>("Resource temporarily unavailable");
             };
         },
         "unable to create thread with 8MiB stack: Resource temporarily unavailable"},
        {"bad version", [](FakeShell&, BuildSettings& settings, RunOnThreadWithStack&) { settings.version = "0.1"; },
         "failed to construct the application configuration: expected major.minor.patch in version \"0.1\""},
        {"shell fails",
         [](FakeShell& shell, BuildSettings&, RunOnThreadWithStack&) { shell.build_error = "cannot open the display"; },
         "error while running Quorvel Cloud: cannot open the display"},
        {"window fails",
         [](FakeShell& shell, BuildSettings&, RunOnThreadWithStack&) { shell.window_error = "no web view"; },
         "Failed to setup app: no web view"},
    };
    for (const Case& c : cases) {
        FakeShell shell;
        BuildSettings settings = k_build_settings;
        RunOnThreadWithStack runner = run_on_thread_with_stack;
        c.arrange(shell, settings, runner);
        const Outcome run = start(shell, settings, runner);
        EXPECT_EQ(run.status, 101) << c.what;
        EXPECT_EQ(run.lines, std::vector<std::string>{c.message}) << c.what;
    }
}

TEST(Startup, LaterLaunchHandsOverAndEndsWithStatus0BeforeAnythingElse) {
    FakeShell shell;
    System system;
    system.instances.roles = {InstanceRole::later};
    const Outcome run = start(shell, system);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(shell.built_with);  // the toolkit was never started
    EXPECT_TRUE(shell.created_windows.empty());
}

TEST(Startup, WindowStateIsRestoredBeforeTheWindowShowsAndWrittenAtExit) {
    FakeShell shell;
    shell.windows.reserve(1);
    System system;
    WindowStateRecord saved{1000, 700, 0, 0, 200, 150, true, true, true, false};
    const std::string path = fakes::FakeAppDataFiles::key("com.larkspan.quorvel.cloud", ".window-state.json");
    system.app_data.files[path] = write_window_states({{"main", saved}});
    shell.while_running = [&] {
        ASSERT_EQ(shell.windows.size(), 1u);
        FakeWindow& window = shell.windows[0];
        EXPECT_EQ(window.requests, (std::vector<std::string>{"set_decorated", "set_outer_position", "set_inner_size",
                                                             "maximize", "set_fullscreen", "show", "focus"}));
        window.maximized = false;
        window.move_to({40, 30});
        window.resize_to({950, 650});
    };
    const Outcome run = start(shell, system);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_window_states(system.app_data.files.at(path))->at("main"),
              (WindowStateRecord{950, 650, 40, 30, 0, 0, false, true, true, false}));
}

}  // namespace
}  // namespace quorvel

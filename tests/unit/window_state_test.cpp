/*
 * Tests how window placement is restored and recorded, against a fake window and a fake data
 * folder. apply_window_state is checked alone first. Then comes WindowStateService, which Fixture
 * loads from the folder, optionally seeded with a written file, before open() creates the window
 * "main" and announces it with window_created; moves, resizes and close requests on the fake then
 * reach the service, and written() reads back what save stored. The last test routes the
 * window-state commands through CommandRouter with grants for the start page.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes.h"
#include "shell/window_state_apply.h"
#include "shell/window_state_commands.h"
#include "shell/window_state_file.h"
#include "shell/window_state_service.h"
#include "system_fakes.h"

namespace quorvel {
namespace {

using fakes::FakeAppDataFiles;
using fakes::FakeWindow;

constexpr std::string_view k_folder = "com.larkspan.quorvel.cloud";
// Two monitors side by side: the right one starts at x 1920, where the left one's columns end, so
// that column lies only on the right.
const MonitorArea k_left{{0, 0}, {1920, 1080}};
const MonitorArea k_right{{1920, 0}, {2560, 1440}};

WindowStateRecord saved_at(std::int32_t x, std::int32_t y, std::uint32_t width = 800, std::uint32_t height = 600) {
    WindowStateRecord record;
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    return record;
}

// The service over a fake folder, holding one window labelled "main".
struct Fixture {
    FakeAppDataFiles files;
    std::vector<FakeWindow> windows;
    // The lookup finds an open window by label; one marked closed is not found, as if it were
    // gone.
    WindowStateService service{{files, [this](std::string_view label) -> Window* {
                                    for (FakeWindow& window : windows) {
                                        if (window.label() == label && !window.closed) return &window;
                                    }
                                    return nullptr;
                                }}};

    explicit Fixture(std::optional<WindowStates> on_disk = std::nullopt) {
        // open() returns a reference into windows, so reserving room here keeps a later
        // emplace_back from moving a window a test still holds.
        windows.reserve(2);
        // The seeded file is made by the real writer before load, so load reads it as it would a
        // saved file.
        if (on_disk) files.files[FakeAppDataFiles::key(k_folder, k_window_state_file)] = write_window_states(*on_disk);
        service.load(k_folder);
    }
    FakeWindow& open(std::vector<MonitorArea> screens = {k_left}) {
        FakeWindow& window = windows.emplace_back("main");
        window.screens = std::move(screens);
        service.window_created(window);
        return window;
    }
    WindowStateRecord written() {
        auto states = read_window_states(files.files.at(FakeAppDataFiles::key(k_folder, k_window_state_file)));
        EXPECT_TRUE(states);
        return states->at("main");
    }
};

// A corner is x or x + width with y or y + height, and the position is applied if any corner lies
// on a monitor, right and bottom edges excluded. With 800 by 600, at (100, -600) the bottom edge
// is row 0 of k_left, so it applies; at (-801, -601) the bottom-right corner is (-1, -1), outside.
// Size is set in every case.
TEST(WindowStateRestore, PositionIsAppliedOnlyWhenACornerLandsOnAMonitor) {
    struct Case {
        const char* what;
        std::vector<MonitorArea> monitors;
        WindowStateRecord record;
        bool applied;
    };
    const Case cases[] = {
        {"inside", {k_left}, saved_at(100, 80), true},
        {"fully right of the only monitor", {k_left}, saved_at(1920, 100), false},
        {"fully above", {k_left}, saved_at(100, -601), false},
        {"bottom edge on the top row", {k_left}, saved_at(100, -600), true},  // corners are x + width, y + height
        {"only the bottom-right corner inside", {k_left}, saved_at(-799, -599), true},
        {"bottom-right corner just outside", {k_left}, saved_at(-801, -601), false},
        {"on the second monitor", {k_left, k_right}, saved_at(3000, 500), true},
        {"second monitor gone", {k_left}, saved_at(3000, 500), false},
        {"left of the first, top-right corner on it", {k_right, k_left}, saved_at(-700, 10), true},
        {"no monitors", {}, saved_at(10, 10), false},
    };
    for (const Case& c : cases) {
        FakeWindow window("main");
        window.screens = c.monitors;
        ASSERT_TRUE(apply_window_state(window, c.record, {})) << c.what;
        // The fake starts with no requests, so one set_outer_position means the position step ran.
        const bool moved = std::ranges::count(window.requests, "set_outer_position") == 1;
        EXPECT_EQ(moved, c.applied) << c.what;
        if (moved) {
            EXPECT_EQ(window.position, (PhysicalPosition{c.record.x, c.record.y})) << c.what;
        }
        EXPECT_EQ(window.size, (PhysicalSize{c.record.width, c.record.height})) << c.what;  // size is applied anyway
    }
}

// With the third argument empty, the steps run in this order. For a maximised record the position
// comes from prev_x and prev_y, so on_screen ends at (300, 200), not (0, 0).
TEST(WindowStateRestore, StepsRunInOrderAndMaximisedWindowsGoToTheirPreviousPosition) {
    WindowStateRecord record = saved_at(0, 0, 1000, 700);
    record.prev_x = 300;
    record.prev_y = 200;
    record.maximized = true;
    record.fullscreen = false;
    FakeWindow window("main");
    ASSERT_TRUE(apply_window_state(window, record, {}));
    EXPECT_EQ(window.requests, (std::vector<std::string>{"set_decorated", "set_outer_position", "set_inner_size",
                                                         "maximize", "set_fullscreen", "show", "focus"}));
    EXPECT_TRUE(window.maximized);

    FakeWindow placed("main");
    placed.screens = {};  // keep the maximise from moving it: see where the position step put it
    record.prev_x = 300;
    // With flags 2 | 1 only the size request is sent, since no monitor can take the position; with
    // flag 2 alone on_screen is moved.
    ASSERT_TRUE(apply_window_state(placed, record, {StateFlags{2 | 1}}));
    EXPECT_EQ(placed.requests, (std::vector<std::string>{"set_inner_size"}));  // not on any monitor: not moved

    FakeWindow on_screen("main");
    ASSERT_TRUE(apply_window_state(on_screen, record, {StateFlags{2}}));
    EXPECT_EQ(on_screen.position, (PhysicalPosition{300, 200}));
}

// A record saved hidden stops after set_fullscreen: the window is neither hidden nor shown and
// focused. A failing request ends the restore with an error naming it, and nothing after it is
// sent.
TEST(WindowStateRestore, HiddenRecordDoesNotHideAndAFailingRequestStopsTheRest) {
    WindowStateRecord hidden = saved_at(10, 10);
    hidden.visible = false;
    FakeWindow window("main");
    ASSERT_TRUE(apply_window_state(window, hidden, {}));
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.requests.back(), "set_fullscreen");

    FakeWindow failing("main");
    failing.failing = "set_inner_size";
    const auto done = apply_window_state(failing, saved_at(10, 10), {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "set_inner_size failed");
    EXPECT_EQ(failing.requests.back(), "set_inner_size");
}

// With no saved record nothing is applied and the record is taken from the window as it is, 1280
// by 860 at (100, 80). After the move to (140, 90), prev_x and prev_y hold the position before it.
TEST(WindowState, FirstStartTakesTheRecordFromTheWindowAndSavesIt) {
    Fixture f;
    FakeWindow& window = f.open();
    EXPECT_EQ(f.service.states().at("main"), (WindowStateRecord{1280, 860, 100, 80, 0, 0, false, true, true, false}));
    EXPECT_TRUE(window.requests.empty());  // nothing applied

    window.move_to({140, 90});
    window.emit(WindowCloseRequested{});
    window.closed = true;
    ASSERT_TRUE(f.service.save());
    EXPECT_EQ(f.written(), (WindowStateRecord{1280, 860, 140, 90, 100, 80, false, true, true, false}));
}

// save_at_exit writes only if this run created a window; writes counts the fake folder's writes.
TEST(WindowState, ExitWritesOnlyWhenThisRunHadAWindow) {
    Fixture before_window(WindowStates{{"main", saved_at(10, 10)}});
    ASSERT_TRUE(before_window.service.save_at_exit());
    EXPECT_EQ(before_window.files.writes, 0);  // a start that failed before its window: the file stays

    Fixture with_window(WindowStates{{"main", saved_at(10, 10)}});
    with_window.open().move_to({30, 40});
    ASSERT_TRUE(with_window.service.save_at_exit());
    EXPECT_EQ(with_window.files.writes, 1);
    EXPECT_EQ(with_window.written().x, 30);
}

// A saved record equal to k_default_window_state is treated like no record: nothing is applied and
// the window's own size is taken.
TEST(WindowState, DefaultRecordOnDiskCountsAsNone) {
    Fixture f(WindowStates{{"main", k_default_window_state}});
    FakeWindow& window = f.open();
    EXPECT_TRUE(window.requests.empty());
    EXPECT_EQ(f.service.states().at("main").width, 1280u);
}

// The restore's own moves and resizes leave the record equal to what was saved. Afterwards the
// resize while maximised is dropped, and the later move makes the saved (1500, 400) the previous
// position.
TEST(WindowState, MovesAndResizesCausedByTheRestoreAreNotRecorded) {
    WindowStateRecord saved = saved_at(1500, 400, 1000, 700);
    saved.prev_x = 300;
    saved.prev_y = 200;
    saved.maximized = true;
    Fixture f(WindowStates{{"main", saved}});
    FakeWindow& window = f.open();  // moves, resizes and maximises, each reported at once
    EXPECT_TRUE(window.maximized);
    EXPECT_EQ(f.service.states().at("main"), saved);

    window.resize_to({1920, 1080});  // while maximised: not a size to keep
    window.maximized = false;
    window.move_to({50, 60});
    window.resize_to({900, 640});
    EXPECT_EQ(f.service.states().at("main"), (WindowStateRecord{900, 640, 50, 60, 1500, 400, true, true, true, false}));
}

// Once maximised, moves still update x and y, but prev_x and prev_y keep the last placement before
// maximising and the size stays 1000 by 700. Reopening from that record maximises again with all
// seven requests and leaves the record unchanged.
TEST(WindowState, MaximiseThenCloseKeepsThePlacementBeforeMaximising) {
    Fixture f;
    FakeWindow& window = f.open();
    window.move_to({200, 150});
    window.resize_to({1000, 700});
    window.maximized = true;
    window.move_to({0, 0});
    window.resize_to({1920, 1080});
    window.emit(WindowCloseRequested{});
    window.closed = true;
    ASSERT_TRUE(f.service.save());
    EXPECT_EQ(f.written(), (WindowStateRecord{1000, 700, 0, 0, 200, 150, true, true, true, false}));

    Fixture next(WindowStates{{"main", f.written()}});
    FakeWindow& reopened = next.open();
    EXPECT_TRUE(reopened.maximized);
    EXPECT_EQ(next.service.states().at("main"), f.written());
    EXPECT_EQ(reopened.requests, (std::vector<std::string>{"set_decorated", "set_outer_position", "set_inner_size",
                                                           "maximize", "set_fullscreen", "show", "focus"}));
}

TEST(WindowState, AMaximiseInStepsIsOneMove) {
    // Some window managers maximise in steps (the frame with its border, then without), and a
    // busy program reports each: the placement before maximising is still the one kept.
    Fixture f;
    FakeWindow& window = f.open();
    window.move_to({200, 150});
    window.maximized = true;
    window.move_to({-1, -1});
    window.move_to({0, 0});
    // Moves while maximised, even the one to (-1, -1), do not replace prev_x and prev_y.
    WindowStateRecord record = f.service.states().at("main");
    EXPECT_EQ((std::pair{record.x, record.y}), (std::pair{0, 0}));
    EXPECT_EQ((std::pair{record.prev_x, record.prev_y}), (std::pair{200, 150}));

    window.maximized = false;  // back where it was, then moved and maximised again
    window.move_to({200, 150});
    window.move_to({260, 180});
    window.maximized = true;
    window.move_to({0, 0});
    // The previous position is the last one before this maximise, (260, 180), not the earlier
    // (200, 150).
    record = f.service.states().at("main");
    EXPECT_EQ((std::pair{record.prev_x, record.prev_y}), (std::pair{260, 180}));
}

// While minimised, the parked position and small size are not recorded, so the record keeps 1100
// by 750 at (300, 250).
TEST(WindowState, MinimisedCloseKeepsTheEarlierSizeAndPosition) {
    Fixture f;
    FakeWindow& window = f.open();
    window.move_to({300, 250});
    window.resize_to({1100, 750});
    window.minimized = true;
    window.move_to({-32000, -32000});  // where some systems park minimised windows
    window.resize_to({160, 28});
    window.emit(WindowCloseRequested{});
    window.closed = true;
    ASSERT_TRUE(f.service.save());
    EXPECT_EQ(f.written(), (WindowStateRecord{1100, 750, 300, 250, 100, 80, false, true, true, false}));
}

// save reads back each window that still exists, catching the position and fullscreen set without
// events, and keeps the records of labels with no window, such as gone.
TEST(WindowState, SaveRefreshesWindowsThatStillExist) {
    Fixture f(WindowStates{{"gone", saved_at(5, 5)}});
    FakeWindow& window = f.open();
    window.position = {700, 500};  // moved without an event reaching the service
    window.fullscreen = true;
    ASSERT_TRUE(f.service.save());
    const auto states = read_window_states(f.files.files.begin()->second);
    ASSERT_TRUE(states);
    EXPECT_EQ(states->at("main").x, 700);
    EXPECT_TRUE(states->at("main").fullscreen);
    EXPECT_EQ(states->at("gone"), saved_at(5, 5));

    // If reading a window fails, save fails and the folder gets nothing.
    window.failing = "is_visible";
    f.files.files.clear();
    EXPECT_FALSE(f.service.save());
    EXPECT_TRUE(f.files.files.empty());  // a failing refresh writes nothing
}

// A failing is_maximized query counts as not maximised, so this resize is kept as the window's
// size.
TEST(WindowState, FailingStateQueriesCountAsNotMinimisedOrMaximised) {
    Fixture f;
    FakeWindow& window = f.open();
    window.failing = "is_maximized";
    window.maximized = true;
    window.resize_to({1500, 900});
    EXPECT_EQ(f.service.states().at("main").width, 1500u);
}

// A three-number array is a malformed record, so load keeps no states and opening the window
// applies nothing.
TEST(WindowState, MalformedFileIsIgnored) {
    Fixture f;
    f.files.files[FakeAppDataFiles::key(k_folder, k_window_state_file)] = R"({"main": [1, 2, 3]})";
    f.service.load(k_folder);
    EXPECT_TRUE(f.service.states().empty());
    FakeWindow& window = f.open();
    EXPECT_TRUE(window.requests.empty());
}

// Commands are looked up by their plugin:window-state| names in the grant table; this grant
// matches a local caller in the window and webview labelled main.
TEST(WindowStateCommands, SaveRestoreAndFilenameForCallersThatAreGranted) {
    FakeAppDataFiles files;
    FakeWindow window("main");
    auto service = std::make_shared<WindowStateService>(WindowStateEnvironment{
        files, [&](std::string_view label) -> Window* { return label == "main" ? &window : nullptr; }});
    service->load(k_folder);
    service->window_created(window);

    GrantTable grants;  // the program grants these to no page; this test grants them to the start page
    const Grant grant{.context = {GrantContext::Kind::local, std::nullopt},
                      .window_patterns = {*Glob::compile("main")},
                      .webview_patterns = {*Glob::compile("main")}};
    for (const char* name : {"filename", "save_window_state", "restore_state"}) {
        grants.command_grants[std::string("plugin:window-state|") + name] = {grant};
    }
    CommandRouter router(grants);
    add_window_state_commands(router, service);
    // call reads the answer right after dispatch and starts from a "no answer" error, so it relies
    // on the router answering before dispatch returns.
    const auto call = [&](const char* name, nlohmann::json args) {
        CommandCall command;
        command.command = std::string("plugin:window-state|") + name;
        command.args = std::move(args);
        command.caller = {Caller::Kind::local, "quorvel://localhost/index.html"};
        command.window_label = "main";
        CommandResult result = Unexpected<std::string>("no answer");
        router.dispatch(std::move(command), [&](CommandResult answer) { result = std::move(answer); });
        return result;
    };

    EXPECT_EQ(call("filename", nlohmann::json::object()).value_or(nullptr), ".window-state.json");
    window.position = {321, 123};
    // With flags 2 the saved x is 321, the position set on the fake without an event.
    EXPECT_TRUE(call("save_window_state", {{"flags", 2}}));
    EXPECT_EQ(read_window_states(files.files.begin()->second)->at("main").x, 321);
    EXPECT_TRUE(call("restore_state", {{"label", "main"}, {"flags", 1}}));
    EXPECT_EQ(window.requests.back(), "set_inner_size");

    // A missing flags key and an unknown label come back as errors that name the cause.
    EXPECT_EQ(
        call("save_window_state", nlohmann::json::object()).error(),
        "invalid args `flags` for command `save_window_state`: command save_window_state missing required key flags");
    EXPECT_EQ(call("restore_state", {{"label", "other"}, {"flags", 63}}).error(), "window not found: other");
}

}  // namespace
}  // namespace quorvel

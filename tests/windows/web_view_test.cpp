// The shipped program's web view code at the web view SDK's boundary: the program runs beside a
// stand-in loader whose objects play a scripted browser, and the tests read what it was asked.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "program.h"

namespace quorvel::win32::testing {
namespace {

const std::string k_start_page = "http://quorvel.localhost/index.html";
const std::string k_cloud = "https://studio.quorvel.com/";

std::wstring temp_folder() {
    wchar_t temp[MAX_PATH]{};
    ::GetTempPathW(MAX_PATH, temp);
    return temp;
}

// A folder of its own with a copy of the shipped program and, unless told otherwise, the stand-in
// loader beside it, configured with `settings`.
class World {
public:
    explicit World(const std::vector<std::string>& settings = {}, bool with_loader = true) {
        static std::atomic<int> made{0};
        m_folder = temp_folder() + L"quorvel-standin-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(++made) + L"\\";
        std::filesystem::remove_all(std::filesystem::path(m_folder));
        std::filesystem::create_directories(std::filesystem::path(m_folder));
        EXPECT_TRUE(::CopyFileW(program_path().c_str(), program().c_str(), FALSE));
        if (with_loader) add_loader(m_folder);
        std::ofstream conf(std::filesystem::path(m_folder + L"standin.conf"));
        for (const auto& line : settings) conf << line << "\n";
    }
    ~World() {
        m_running.reset();
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(m_folder), ignored);
    }

    static void add_loader(const std::wstring& folder) {
        EXPECT_TRUE(::CopyFileW(standin_loader_path().c_str(), (folder + L"WebView2Loader.dll").c_str(), FALSE));
    }
    std::wstring folder() const { return m_folder; }
    std::wstring program() const { return m_folder + L"quorvel-cloud.exe"; }
    std::wstring errors_path() const { return m_folder + L"errors.txt"; }

    Program& start(Launch launch = {}) {
        if (launch.error_file.empty()) launch.error_file = errors_path();
        m_running.emplace(Program::start(program(), {}, launch));
        return *m_running;
    }
    std::string log() const { return read_file(m_folder + L"standin.log"); }
    std::string errors() const { return read_file(errors_path()); }
    bool wait_for(const std::string& line, std::chrono::milliseconds limit = 20s) const {
        return wait_until([&] { return log().find(line + "\n") != std::string::npos; }, limit);
    }
    size_t count(const std::string& line) const {
        const std::string text = log();
        size_t found = 0;
        for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) ++found;
        return found;
    }
    bool wait_until_count(const std::string& line, size_t wanted, std::chrono::milliseconds limit = 20s) const {
        return wait_until([&] { return count(line) >= wanted; }, limit);
    }
    // The page or the engine does something (see the stand-in's commands).
    void command(const std::string& line) const {
        std::ofstream commands(std::filesystem::path(m_folder + L"standin.commands"), std::ios::app | std::ios::binary);
        commands << line << "\n";
    }
    // Closes the main window as the user does and waits for the program to end.
    std::optional<DWORD> close() {
        const HWND window = m_running->find_window(k_main_class);
        if (window != nullptr) ::PostMessageW(window, WM_CLOSE, 0, 0);
        return m_running->wait(20s);
    }

private:
    std::wstring m_folder;
    std::optional<Program> m_running;
};

size_t position(const std::string& text, const std::string& line) { return text.find(line + "\n"); }

TEST(WebView, StartsOnTheStartPageWithItsPolicyAfterItsScriptsThenGoesToTheCloudAndReleasesEverything) {
    World world;
    Program& program = world.start();
    ASSERT_TRUE(world.wait_for("loaded " + k_start_page)) << world.log() << world.errors();
    ASSERT_NE(program.find_window(k_main_class), nullptr);
    std::string log = world.log();
    // The environment: its data folder under the user's local application data, the default
    // browser arguments through its options, no variable for children to inherit.
    EXPECT_NE(log.find("\\com.larkspan.quorvel.cloud\\EBWebView\n"), std::string::npos) << log;
    EXPECT_NE(log.find("environment asked: browser folder (none), data folder "), std::string::npos) << log;
    EXPECT_NE(position(log, "browser arguments --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"), std::string::npos)
        << log;
    EXPECT_NE(position(log, "arguments variable (none)"), std::string::npos) << log;
    EXPECT_NE(position(log, "filter http://quorvel.localhost/* kinds 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("filter (without source kinds)"), std::string::npos) << log;
    // Every script is in place before the first page is asked for.
    const size_t navigate = position(log, "navigate " + k_start_page);
    ASSERT_NE(navigate, std::string::npos) << log;
    EXPECT_EQ(log.find("script added", navigate), std::string::npos) << "a script came after the first navigation\n" << log;
    EXPECT_EQ(log.find("in place: ", navigate), std::string::npos) << "the first navigation did not wait for the scripts\n" << log;
    EXPECT_NE(log.find("served " + k_start_page + " 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("[Content-Security-Policy: "), std::string::npos) << log;

    // The start page goes on to the cloud; a foreign address is refused.
    world.command("navigate " + k_cloud);
    ASSERT_TRUE(world.wait_for("loaded " + k_cloud)) << world.log();
    world.command("navigate https://elsewhere.example/");
    ASSERT_TRUE(world.wait_for("refused https://elsewhere.example/")) << world.log();
    // The engine hears of the window's moves (its popups and menus follow).
    const HWND window = program.find_window(k_main_class);
    RECT placed{};
    ::GetWindowRect(window, &placed);
    ::SetWindowPos(window, nullptr, placed.left + 17, placed.top + 13, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(world.wait_for("told of a move")) << world.log();
    // A new window is never opened.
    world.command("new-window https://elsewhere.example/");
    ASSERT_TRUE(world.wait_for("new window handled")) << world.log();

    EXPECT_EQ(world.close(), 0u);
    log = world.log();
    EXPECT_NE(position(log, "closed"), std::string::npos) << log;
    EXPECT_NE(position(log, "at the end: objects 0, handlers 0"), std::string::npos) << log;
}

TEST(WebView, AFailedEnvironmentEndsTheStartWithItsReasonAndNoWindow) {
    World world({"environment fail"});
    Program& program = world.start();
    const auto status = program.wait(30s);
    ASSERT_TRUE(status.has_value()) << world.log();
    EXPECT_EQ(*status, 101u);
    EXPECT_EQ(world.errors().rfind("error while running Quorvel Cloud: cannot create the WebView2 environment: ", 0), 0u)
        << world.errors();
    EXPECT_NE(position(world.log(), "at the end: objects 0, handlers 0"), std::string::npos) << world.log();
}

TEST(WebView, AFailedControllerEndsTheStartWithItsReasonNotABlankWindow) {
    World world({"controller fail"});
    Program& program = world.start();
    const auto status = program.wait(30s);
    ASSERT_TRUE(status.has_value()) << world.log();
    EXPECT_EQ(*status, 101u);
    EXPECT_NE(world.errors().find("cannot create the web view: "), std::string::npos) << world.errors();
    EXPECT_NE(position(world.log(), "at the end: objects 0, handlers 0"), std::string::npos) << world.log();
}

TEST(WebView, ALoaderInTheWorkingFolderOrOnThePathIsNeverLoaded) {
    World world({}, false);
    const std::wstring working = world.folder() + L"working\\";
    const std::wstring on_path = world.folder() + L"on-path\\";
    std::filesystem::create_directories(std::filesystem::path(working));
    std::filesystem::create_directories(std::filesystem::path(on_path));
    World::add_loader(working);
    World::add_loader(on_path);
    Program& program = world.start({.working_folder = working, .path_first = on_path});
    const auto status = program.wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 101u);
    EXPECT_EQ(world.errors().rfind("error while running Quorvel Cloud: cannot load ", 0), 0u) << world.errors();
    EXPECT_NE(world.errors().find("WebView2Loader.dll"), std::string::npos) << world.errors();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(working + L"standin.log")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(on_path + L"standin.log")));
}

// A runtime's registration, in this user's part of the registry, while it lives.
class ClaimedRuntime {
public:
    ClaimedRuntime() {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, k_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            const wchar_t version[] = L"120.0.0.0";
            ::RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
            ::RegCloseKey(key);
        }
    }
    ~ClaimedRuntime() { ::RegDeleteKeyW(HKEY_CURRENT_USER, k_key); }

private:
    static constexpr const wchar_t* k_key = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
};

TEST(WebView, WhenTheLoaderFindsNoRuntimeTheUserIsToldEvenIfTheRegistryClaimsOne) {
    const ClaimedRuntime claimed;
    World world({"runtime none"});
    Program& program = world.start();
    const HWND dialog = program.wait_for_visible_window(L"#32770", 20s);
    ASSERT_NE(dialog, nullptr) << world.log();
    EXPECT_EQ(window_text(dialog), k_title);
    EXPECT_EQ(program.find_window(k_main_class), nullptr);
    EXPECT_EQ(world.log().find("environment asked"), std::string::npos) << world.log();
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(program.wait(10s).has_value());
}

TEST(WebView, AfterTheContentProcessEndsTheStoppedPageShowsAndAfterTheBrowserProcessEndsTheViewIsMadeAgain) {
    World world;
    world.start();
    ASSERT_TRUE(world.wait_for("loaded " + k_start_page)) << world.log() << world.errors();
    world.command("navigate " + k_cloud);
    ASSERT_TRUE(world.wait_for("loaded " + k_cloud)) << world.log();

    world.command("process-exit browser");
    ASSERT_TRUE(world.wait_until_count("controller created", 2)) << world.log();
    ASSERT_TRUE(world.wait_until_count("loaded " + k_cloud, 2)) << "the new view shows the page the old one showed\n"
                                                                << world.log();
    EXPECT_EQ(world.count("environment created"), 2u) << world.log();

    // The content process alone: the program's own recovery reloads the start page.
    world.command("process-exit render");
    ASSERT_TRUE(world.wait_until_count("loaded " + k_start_page, 2)) << world.log();
    EXPECT_EQ(world.close(), 0u);
    EXPECT_NE(position(world.log(), "at the end: objects 0, handlers 0"), std::string::npos) << world.log();
}

}  // namespace
}  // namespace quorvel::win32::testing

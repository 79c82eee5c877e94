// The shipped program's web view code at the web view SDK's boundary: the program runs beside a
// stand-in loader whose objects play a scripted browser, and the tests read what it was asked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/win32/wide_text.h"
#include "program.h"

namespace quorvel::win32::testing {
namespace {

// Four addresses: the app-local start page, the cloud page and its origin, and the bridge path
// under that origin to which command names are appended.
const std::string k_start_page = "http://quorvel.localhost/index.html";
const std::string k_cloud = "https://studio.quorvel.com/";
const std::string k_cloud_origin = "https://studio.quorvel.com";
const std::string k_bridge = k_cloud_origin + "/__quorvel-ipc/";

// GetTempPathW's result ends in a backslash, so callers append names directly.
std::wstring temp_folder() {
    wchar_t temp[MAX_PATH]{};
    ::GetTempPathW(MAX_PATH, temp);
    return temp;
}

// A folder of its own with a copy of the shipped program and, unless told otherwise, the stand-in
// loader beside it, configured with `settings`.
class World {
public:
    // Each World gets a fresh folder named by the process id and a counter. The counter is static
    // and atomic, so two Worlds in one process never share a folder, and remove_all first clears
    // anything an earlier process with the same id left behind. The settings stream closes when
    // the constructor returns, so the file is complete before start().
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
    // The running program is let go before its folder is removed. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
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

    // An empty error file defaults to the folder's errors.txt; emplace replaces any program
    // started earlier.
    Program& start(Launch launch = {}) {
        if (launch.error_file.empty()) launch.error_file = errors_path();
        m_running.emplace(Program::start(program(), {}, launch));
        return *m_running;
    }
    std::string log() const { return read_file(m_folder + L"standin.log"); }
    std::string scripts() const { return read_file(m_folder + L"standin.scripts"); }
    std::string errors() const { return read_file(errors_path()); }
    // Matches the text followed by a newline, so it must end a log line but may sit anywhere in
    // it: "loaded X" also matches a line ending "reloaded X".
    bool wait_for(const std::string& line, std::chrono::milliseconds limit = 20s) const {
        return wait_until([&] { return log().find(line + "\n") != std::string::npos; }, limit);
    }
    // Waits for a log line that holds `text`.
    bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = 20s) const {
        // Unlike wait_for, no newline is required, which suits lines with more after the text,
        // such as replies.
        return wait_until([&] { return log().find(text) != std::string::npos; }, limit);
    }
    // Counts line-ending occurrences; each search restarts one character past the last hit.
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
        // Appends in binary mode so each "\n" reaches the file as a single newline byte. A string
        // holding several newlines writes several lines, in order.
        std::ofstream commands(std::filesystem::path(m_folder + L"standin.commands"), std::ios::app | std::ios::binary);
        commands << line << "\n";
    }
    // Closes the main window as the user does and waits for the program to end.
    std::optional<DWORD> close() {
        // If no main window is found, nothing is posted and the wait still runs, which covers a
        // program that is already ending.
        const HWND window = m_running->find_window(k_main_class);
        if (window != nullptr) ::PostMessageW(window, WM_CLOSE, 0, 0);
        return m_running->wait(20s);
    }

private:
    std::wstring m_folder;
    std::optional<Program> m_running;
};

// Returns npos when `line` does not end a line of `text`.
size_t position(const std::string& text, const std::string& line) { return text.find(line + "\n"); }

// Hits may overlap, since each search restarts one character past the last.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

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
    // Only the start page's origin is filtered, with a source kinds value; a filter without kinds
    // must not appear.
    EXPECT_NE(position(log, "filter http://quorvel.localhost/* kinds 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("filter (without source kinds)"), std::string::npos) << log;
    // Every script is in place before the first page is asked for.
    const size_t navigate = position(log, "navigate " + k_start_page);
    ASSERT_NE(navigate, std::string::npos) << log;
    EXPECT_EQ(log.find("script added", navigate), std::string::npos) << "a script came after the first navigation\n" << log;
    EXPECT_EQ(log.find("in place: ", navigate), std::string::npos) << "the first navigation did not wait for the scripts\n" << log;
    // The start page was served with status 200 and a Content-Security-Policy header.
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
    // Every engine object and handler the program took has been released by the end.
    EXPECT_NE(position(log, "at the end: objects 0, handlers 0"), std::string::npos) << log;
}

TEST(WebView, AFailedEnvironmentEndsTheStartWithItsReasonAndNoWindow) {
    World world({"environment fail"});
    Program& program = world.start();
    const auto status = program.wait(30s);
    ASSERT_TRUE(status.has_value()) << world.log();
    EXPECT_EQ(*status, 101u);
    // Exit status 101, and an error text that begins with the reason: rfind at position 0 is a
    // starts-with check.
    EXPECT_EQ(world.errors().rfind("error while running Quorvel Cloud: cannot create the WebView2 environment: ", 0), 0u)
        << world.errors();
    // Even a start that failed leaves no engine object or handler behind.
    EXPECT_NE(position(world.log(), "at the end: objects 0, handlers 0"), std::string::npos) << world.log();
}

TEST(WebView, AFailedControllerEndsTheStartWithItsReasonNotABlankWindow) {
    World world({"controller fail"});
    Program& program = world.start();
    const auto status = program.wait(30s);
    ASSERT_TRUE(status.has_value()) << world.log();
    EXPECT_EQ(*status, 101u);
    // Here the reason may follow any prefix, so find is used rather than a starts-with check.
    EXPECT_NE(world.errors().find("cannot create the web view: "), std::string::npos) << world.errors();
    EXPECT_NE(position(world.log(), "at the end: objects 0, handlers 0"), std::string::npos) << world.log();
}

TEST(WebView, ALoaderInTheWorkingFolderOrOnThePathIsNeverLoaded) {
    // The World's own folder gets no loader. Copies go only to a working folder and to a folder
    // put first on the path, and neither copy may be used.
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
    // No log in either folder shows that neither copy was loaded.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(working + L"standin.log")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(on_path + L"standin.log")));
}

// A runtime's registration, in this user's part of the registry, while it lives.
class ClaimedRuntime {
public:
    // Writes a version value under this user's key and deletes the key when the object goes. A
    // failed create leaves the registry unchanged.
    ClaimedRuntime() {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, k_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            // sizeof includes the terminator, as REG_SZ expects.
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
    // The standard dialog class "#32770" appears with the program's title, and no main window
    // does.
    const HWND dialog = program.wait_for_visible_window(L"#32770", 20s);
    ASSERT_NE(dialog, nullptr) << world.log();
    EXPECT_EQ(window_text(dialog), k_title);
    EXPECT_EQ(program.find_window(k_main_class), nullptr);
    // The loader's answer decides before any environment is asked for, whatever the registry
    // claims.
    EXPECT_EQ(world.log().find("environment asked"), std::string::npos) << world.log();
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    // Accepting the dialog lets the program end.
    EXPECT_TRUE(program.wait(10s).has_value());
}

TEST(WebView, AfterTheContentProcessEndsTheStoppedPageShowsAndAfterTheBrowserProcessEndsTheViewIsMadeAgain) {
    World world;
    world.start();
    ASSERT_TRUE(world.wait_for("loaded " + k_start_page)) << world.log() << world.errors();
    world.command("navigate " + k_cloud);
    ASSERT_TRUE(world.wait_for("loaded " + k_cloud)) << world.log();

    world.command("process-exit browser");
    // A browser process exit leads to a second controller, a second environment and a second load
    // of the cloud page.
    ASSERT_TRUE(world.wait_until_count("controller created", 2)) << world.log();
    ASSERT_TRUE(world.wait_until_count("loaded " + k_cloud, 2)) << "the new view shows the page the old one showed\n"
                                                                << world.log();
    EXPECT_EQ(world.count("environment created"), 2u) << world.log();

    // The content process alone: the program's own recovery reloads the start page.
    world.command("process-exit render");
    // A content process exit makes the program load the start page again rather than make a new
    // view.
    ASSERT_TRUE(world.wait_until_count("loaded " + k_start_page, 2)) << world.log();
    EXPECT_EQ(world.close(), 0u);
    EXPECT_NE(position(world.log(), "at the end: objects 0, handlers 0"), std::string::npos) << world.log();
}


// What the program's script in the top-level document posts for a call: the key's place left
// empty, the page, the document and the call.
std::string bridge_post(std::uint64_t id, const std::string& command, const nlohmann::json& args = nlohmann::json::object(),
                        const std::string& page = k_cloud, const std::string& key = "") {
    // The message joins the key, the page, the fixed document id "document-1" and the call's JSON
    // with newlines. With an empty key, the message starts with a newline.
    const nlohmann::json call = {{"id", id}, {"cmd", command}, {"args", args}};
    return "post " + nlohmann::json{{"id", id}, {"message", key + "\n" + page + "\ndocument-1\n" + call.dump()}}.dump();
}

// The same call as a request to the bridge path, with the headers the program's script sends.
nlohmann::json bridge_request(std::uint64_t id, const std::string& command, nlohmann::json headers = nlohmann::json::object(),
                              const std::string& origin = k_cloud_origin) {
    // These four headers are set last, so they replace any the caller passed under the same names.
    headers["Origin"] = origin;
    headers["Quorvel-Page"] = k_cloud;
    headers["Quorvel-Document"] = "document-1";
    headers["Quorvel-Id"] = std::to_string(id);
    return {{"method", "POST"}, {"uri", k_bridge + command}, {"headers", headers}};
}

std::string reply_line(std::uint64_t id) { return "reply {\"id\":" + std::to_string(id) + ",\"value\":"; }

// Starts the program and takes it to the cloud.
void open_cloud(World& world) {
    // A failed assert here returns from this helper only, and the caller goes on.
    world.start();
    ASSERT_TRUE(world.wait_for("loaded " + k_start_page)) << world.log() << world.errors();
    world.command("navigate " + k_cloud);
    ASSERT_TRUE(world.wait_for("loaded " + k_cloud)) << world.log();
}

TEST(WebViewBridge, AnswersTheWindowsOwnDocumentAndTheRunsKeyNeverEntersThePage) {
    World world;
    open_cloud(world);
    // Every script of the program, and none holds the key (64 hexadecimal digits).
    const std::string scripts = world.scripts();
    EXPECT_NE(scripts.find("quorvel:call"), std::string::npos);
    EXPECT_FALSE(std::regex_search(scripts, std::regex("[0-9a-f]{64}"))) << "a script carries the bridge key";
    // The program's script must check for the top-level window, so frames skip it.
    EXPECT_NE(scripts.find("if (window === window.top) {"), std::string::npos) << "frames get the program's scripts";

    world.command(bridge_post(1, "plugin:notification|is_permission_granted"));
    ASSERT_TRUE(world.wait_for_text(reply_line(1))) << world.log();
    // The reply's value is logged as an escaped JSON string, hence the escaped quotes around ok.
    EXPECT_NE(world.log().find("\\\"ok\\\":true"), std::string::npos) << world.log();
    world.command(bridge_post(2, "plugin:shell|execute"));
    ASSERT_TRUE(world.wait_for_text(reply_line(2))) << world.log();
    EXPECT_NE(world.log().find("Command plugin:shell|execute not allowed by ACL"), std::string::npos) << world.log();
    // A page that says it is another is refused; a key of the page's own is no key at all.
    world.command(bridge_post(3, "plugin:notification|is_permission_granted", {}, "https://elsewhere.example/"));
    ASSERT_TRUE(world.wait_for_text(reply_line(3))) << world.log();
    EXPECT_NE(world.log().find("Command plugin:notification|is_permission_granted not allowed by ACL"), std::string::npos);
    world.command(bridge_post(4, "plugin:notification|is_permission_granted", {}, k_cloud, std::string(64, '0')));
    // Call 5 follows call 4. Waiting for 5's reply before checking that 4 has none gives 4 the
    // same time to be answered.
    world.command(bridge_post(5, "plugin:notification|is_permission_granted"));
    ASSERT_TRUE(world.wait_for_text(reply_line(5))) << world.log();
    EXPECT_EQ(world.log().find(reply_line(4)), std::string::npos) << world.log();
    EXPECT_NE(world.errors().find("bridge: dropped a call with an invalid key"), std::string::npos) << world.errors();
    // Frames never reach the program: it does not listen to them.
    world.command("frame-created");
    ASSERT_TRUE(world.wait_for("frame created, heard by 0")) << world.log();

    // A reply to a document that has gone is dropped; the next document is answered.
    world.command(bridge_post(6, "plugin:notification|is_permission_granted") + "\nnavigate " + k_cloud + "\n" +
                  bridge_post(7, "plugin:notification|is_permission_granted"));
    ASSERT_TRUE(world.wait_for_text(reply_line(7))) << world.log();
    EXPECT_EQ(world.log().find(reply_line(6)), std::string::npos) << "a reply reached the next document\n" << world.log();

    // substr(5) drops "post " and hands the same JSON to post-many, whose log line counts 500
    // round trips.
    world.command("post-many 500 " + bridge_post(8, "plugin:notification|is_permission_granted").substr(5));
    ASSERT_TRUE(world.wait_for_text("round trips 500 in ", 60s)) << world.log();
    const std::string log = world.log();
    const size_t measured = log.find("round trips 500 in ");
    // Prints the span from "round trips" up to and including " ms", hence the + 3.
    std::printf("[ measure  ] %s\n", log.substr(measured, log.find(" ms", measured) + 3 - measured).c_str());
    EXPECT_EQ(world.close(), 0u);
    EXPECT_NE(position(world.log(), "at the end: objects 0, handlers 0"), std::string::npos) << world.log();
}

TEST(WebViewBridge, BytesGoToThePagesOwnOriginAndOnlyTheDocumentItselfIsAnswered) {
    World world;
    open_cloud(world);
    EXPECT_NE(position(world.log(), "filter " + k_bridge + "* kinds 1"), std::string::npos) << world.log();
    // The colon and the bar are percent-encoded, as in a request path.
    const std::string command = "plugin%3Anotification%7Cis_permission_granted";
    // Sends the request and expects the answer to begin with `expected`.
    const auto fetch = [&](const nlohmann::json& request, const std::string& expected) {
        // Counts earlier answers for this address first, so the wait sees a new answer rather than
        // one from an earlier request to the same address; the last answer is then compared. A
        // failed wait returns from the lambda only.
        const std::string answered = "answered " + request["uri"].get<std::string>() + " ";
        const size_t before = occurrences(world.log(), answered);
        world.command("fetch " + request.dump());
        ASSERT_TRUE(wait_until([&] { return occurrences(world.log(), answered) > before; }, 20s)) << world.log();
        const std::string log = world.log();
        const size_t last = log.rfind(answered) + answered.size();
        EXPECT_EQ(log.substr(last, expected.size()), expected) << log.substr(last, log.find('\n', last) - last);
    };
    auto same_origin = bridge_request(11, command);
    fetch(same_origin, "200 [Content-Type: application/json] ");

    struct Refused {
        const char* what;
        nlohmann::json request;
    };
    // Each variant changes one thing from the accepted request: no Origin, the OPTIONS method, a
    // key header, or a declared length of 999999999 with a one-byte body.
    auto no_origin = same_origin;
    no_origin["headers"].erase("Origin");
    auto preflight = same_origin;
    preflight["method"] = "OPTIONS";
    auto keyed = same_origin;
    keyed["headers"]["Quorvel-Key"] = std::string(64, '0');
    auto declared_too_large = same_origin;
    declared_too_large["headers"]["Content-Length"] = "999999999";
    declared_too_large["body"] = "x";
    // The right origin for the app-local page and its own bridge path, sent while the cloud page
    // is shown.
    auto app_local = bridge_request(12, command, {}, "http://quorvel.localhost");
    app_local["uri"] = "http://quorvel.localhost/__quorvel-ipc/" + command;
    const Refused refused[] = {
        {"a frame of another origin", bridge_request(13, command, {}, "https://elsewhere.example")},
        {"no origin", no_origin},
        {"a preflight", preflight},
        {"a key of the page's own", keyed},
        {"the app-local origin's path while the cloud shows", app_local},
        {"a body declared larger than the bridge takes", declared_too_large},
    };
    // SCOPED_TRACE names the case in any failure inside fetch.
    for (const Refused& one : refused) {
        SCOPED_TRACE(one.what);
        fetch(one.request, "403 ");
    }
    // Each was refused by its head: the program never asked for a body.
    EXPECT_EQ(occurrences(world.log(), "content read of "), 1u) << world.log();
    // A body that says nothing of its length is read no further than the bridge takes.
    auto undeclared = same_origin;
    // 5 << 20 is 5242880 bytes with no length declared, and this request ends in 400 rather than
    // 403.
    undeclared["body_bytes"] = 5u << 20;
    fetch(undeclared, "400 ");
    // Another origin's path is not the program's: it goes to the network.
    auto elsewhere = same_origin;
    elsewhere["uri"] = "https://elsewhere.example/__quorvel-ipc/" + command;
    world.command("fetch " + elsewhere.dump());
    // Under another origin the same path goes to the network and is not served by the program.
    EXPECT_TRUE(world.wait_for("to the network https://elsewhere.example/__quorvel-ipc/" + command)) << world.log();
    EXPECT_EQ(world.close(), 0u);
}

// Keeps letters, digits and - . _ ~, and writes every other byte as % followed by two uppercase
// hex digits, so "C:\" becomes "C%3A%5C".
std::string percent_encoded(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        // The cast to unsigned char keeps bytes above 0x7f valid input for isalnum.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            char escaped[4];
            // Three characters plus the terminator fill escaped exactly.
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            encoded += escaped;
        }
    }
    return encoded;
}

// The byte pattern of the stand-in's writes.
char pattern_byte(std::uint64_t i) { return static_cast<char>((i * 2654435761u) >> 24); }

TEST(WebViewBridge, ALargeWriteGoesInPiecesIntoTheFileTheUserChose) {
    World world;
    open_cloud(world);
    const std::wstring target = world.folder() + L"render.bin";
    // The save dialog's title is what FindWindowW looks for below, and its default path is the
    // target file.
    world.command(bridge_post(21, "plugin:dialog|save",
                              {{"options", {{"title", "Save the render"}, {"defaultPath", from_wide(target)}}}}));
    HWND dialog = nullptr;
    // The assignment inside the predicate leaves the found handle in dialog once the wait ends.
    ASSERT_TRUE(wait_until([&] { return (dialog = ::FindWindowW(nullptr, L"Save the render")) != nullptr; }, 20s)) << world.log();
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(world.wait_for_text(reply_line(21))) << world.log();

    // 64 << 20 = 67108864 bytes, sent in pieces of 4 << 20, which makes 16 pieces.
    const std::uint64_t total = 64u << 20;
    // The path header carries the target percent-encoded; the command name is encoded as in the
    // fetch test.
    auto write = bridge_request(22, "plugin%3Afs%7Cwrite_file",
                                {{"path", percent_encoded(from_wide(target))}, {"options", "undefined"}});
    write["total"] = total;
    write["piece"] = 4u << 20;
    world.command("write " + write.dump());
    // Allows up to 120 seconds for the whole write.
    ASSERT_TRUE(world.wait_for_text("wrote " + std::to_string(total) + " of ", 120s)) << world.log();
    const std::string log = world.log();
    const size_t wrote = log.find("wrote ");
    const std::string line = log.substr(wrote, log.find('\n', wrote) - wrote);
    EXPECT_NE(line.find(" 200 "), std::string::npos) << line;
    EXPECT_NE(line.find("\"ok\":true"), std::string::npos) << line;
    std::printf("[ measure  ] %s\n", line.substr(0, line.find(':')).c_str());

    const std::string written = read_file(target);
    ASSERT_EQ(written.size(), total);
    std::uint64_t wrong = 0;
    // Each comparison adds 1 for a mismatched byte, so wrong counts bad bytes over the whole file
    // rather than stopping at the first.
    for (std::uint64_t i = 0; i < total; ++i) wrong += written[i] != pattern_byte(i);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(world.close(), 0u);
}
// The window's view settings file in this prefix's roaming application data.
std::wstring view_settings_path() {
    // Keeps the folder of the window state file, up to and including its last backslash. With no
    // backslash, npos + 1 wraps to 0 and only the file name remains.
    const std::wstring state = window_state_path();
    return state.substr(0, state.find_last_of(L'\\') + 1) + L".view-settings.json";
}

void write_file(const std::wstring& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream writes in binary and closes at the end of the statement, so the file is
    // complete on return.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
}

// Started, on the start page.
void start_on_the_start_page(World& world) {
    world.start();
    ASSERT_TRUE(world.wait_for("loaded " + k_start_page)) << world.log() << world.errors();
}

TEST(WebView, TheWindowsKeysAreTakenBeforeThePageAndItsZoomIsRemembered) {
    // Written before the World starts, so the program reads zoom 1.25 at its start.
    write_file(view_settings_path(), "{\"zoom\": 1.25}\n");
    World world;
    start_on_the_start_page(world);
    std::string log = world.log();
    EXPECT_NE(position(log, "zoom 1.25"), std::string::npos) << "the window starts at the remembered zoom\n" << log;
    // The engine's own zoom and browser keys are off: the keys' table alone decides.
    EXPECT_NE(position(log, "zoom control off"), std::string::npos) << log;
    EXPECT_NE(position(log, "browser keys off"), std::string::npos) << log;

    // Zoom moves in steps of 0.25 from the remembered 1.25: up to 1.5 and 1.75, down to 1.5, then
    // back to 1 with ctrl+0.
    const struct {
        std::string keys;
        std::string done;  // what the engine is asked to do, or "" for a key left to the page
    } presses[] = {
        {"ctrl+plus", "zoom 1.5"},
        {"ctrl+shift+equals", "zoom 1.75"},  // '+' on the main keyboard
        {"ctrl+minus", "zoom 1.5"},
        {"ctrl+0", "zoom 1"},
        {"f5", "reload"},
        {"ctrl+r", "reload"},
        {"ctrl+shift+r", "protocol Page.reload {\"ignoreCache\":true}"},
        {"shift+f5", "protocol Page.reload {\"ignoreCache\":true}"},
        {"ctrl+p", "print dialog browser"},
        {"alt+left", ""},  // back and forward only from the context menu, as on Linux
        {"ctrl+f", ""},
        {"ctrl+shift+i", ""},
        {"r", ""},
        {"alt+f5", ""},
    };
    for (const auto& press : presses) {
        // A taken key must add exactly one matching line. For example, ctrl+minus finds one "zoom
        // 1.5" line already and must leave two.
        const size_t before = world.count(press.done);
        world.command("key " + press.keys);
        const std::string answer = "key " + press.keys + (press.done.empty() ? " passed" : " taken");
        ASSERT_TRUE(world.wait_for(answer, 10s)) << press.keys << "\n" << world.log();
        if (!press.done.empty()) {
            EXPECT_EQ(world.count(press.done), before + 1) << press.keys << "\n" << world.log();
        }
    }
    // Kept for the next run, as on Linux.
    EXPECT_TRUE(wait_until([] { return read_file(view_settings_path()).find("\"zoom\": 1.0") != std::string::npos; }, 10s))
        << read_file(view_settings_path());

    // The engine brings back a site's own zoom after a navigation: the window's wins.
    const size_t reset = world.count("zoom 1");
    world.command("site-zoom 2");
    ASSERT_TRUE(world.wait_until_count("zoom 1", reset + 1, 10s)) << world.log();

    // Ctrl+Q ends the program as closing its window does.
    world.command("key ctrl+q");
    // After ctrl+q, close() may find no window; it then only waits for the exit code.
    EXPECT_EQ(world.close(), 0u);
    std::error_code ignored;
    // Removed so that later tests do not start at a remembered zoom.
    std::filesystem::remove(std::filesystem::path(view_settings_path()), ignored);
}

TEST(WebView, FullScreenFromF11OrThePageCoversTheMonitorAndGivesTheWindowBack) {
    // Cleared before and after, so this test neither reads nor leaves saved window state.
    remove_window_state();
    World world;
    Program& program = world.start();
    ASSERT_TRUE(world.wait_for("loaded " + k_start_page)) << world.log() << world.errors();
    const HWND window = program.find_window(k_main_class);
    ASSERT_NE(window, nullptr);
    // The windowed rectangle is taken before any change; back() requires exactly this rectangle
    // again.
    RECT windowed{};
    ::GetWindowRect(window, &windowed);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    // Full screen means the window's rectangle equals its monitor's and the window has no caption;
    // back means the first rectangle and the caption both return.
    const auto full = [&] {
        RECT now{};
        ::GetWindowRect(window, &now);
        return ::EqualRect(&now, &monitor.rcMonitor) && (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == 0;
    };
    const auto back = [&] {
        RECT now{};
        ::GetWindowRect(window, &now);
        return ::EqualRect(&now, &windowed) && (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
    };

    world.command("key f11");
    EXPECT_TRUE(wait_until(full, 10s)) << world.log();
    world.command("key f11");
    EXPECT_TRUE(wait_until(back, 10s)) << world.log();

    world.command("fullscreen on");
    EXPECT_TRUE(wait_until(full, 10s)) << world.log();
    world.command("fullscreen off");
    EXPECT_TRUE(wait_until(back, 10s)) << world.log();

    // The same key while the frame itself has the focus.
    ::PostMessageW(window, WM_KEYDOWN, VK_F11, 1);
    EXPECT_TRUE(wait_until(full, 10s)) << world.log();
    ::PostMessageW(window, WM_KEYDOWN, VK_F11, 1);
    EXPECT_TRUE(wait_until(back, 10s)) << world.log();

    // Full screen that the user chose outlives the page's.
    world.command("key f11");
    ASSERT_TRUE(wait_until(full, 10s)) << world.log();
    world.command("fullscreen on");
    world.command("fullscreen off");
    // Commands are handled in order, so the f5 reply shows that the page's on and off were
    // handled, and full screen must still hold.
    world.command("key f5");
    ASSERT_TRUE(world.wait_for("key f5 taken")) << world.log();
    EXPECT_TRUE(full()) << world.log();
    world.command("key f11");
    EXPECT_TRUE(wait_until(back, 10s)) << world.log();
    EXPECT_EQ(world.close(), 0u);
    remove_window_state();
}

TEST(WebView, TheContextMenuKeepsWhatTheLinuxMenuKeepsWithSeparatorsOnlyBetweenGroups) {
    World world;
    start_on_the_start_page(world);
    EXPECT_NE(position(world.log(), "default context menus on"), std::string::npos) << world.log();
    world.command("context-menu");
    // Groups are joined by " - ", and the whole list must match up to the end of its line.
    ASSERT_TRUE(world.wait_for("menu back forward reload - copyLinkLocation - spellCheck - cut copy paste selectAll - "
                               "copyImage saveImageAs"))
        << world.log();
    EXPECT_EQ(world.close(), 0u);
}

TEST(WebView, OnlyTheCloudOriginMayShowTheEnginesNotificationsAndEveryOtherPermissionIsRefused) {
    World world;
    start_on_the_start_page(world);
    // Only the exact https origin on the default port is allowed. Another port, http, a longer
    // host, user info or another permission are all denied.
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {"notifications https://studio.quorvel.com/", "allow"},
        {"notifications https://studio.quorvel.com/gallery?x=1", "allow"},
        {"notifications https://studio.quorvel.com:8443/", "deny"},
        {"notifications http://studio.quorvel.com/", "deny"},
        {"notifications https://studio.quorvel.com.elsewhere.example/", "deny"},
        {"notifications https://user@studio.quorvel.com/", "deny"},
        {"notifications https://elsewhere.example/", "deny"},
        {"notifications http://quorvel.localhost/index.html", "deny"},
        {"camera https://studio.quorvel.com/", "deny"},
        {"microphone https://studio.quorvel.com/", "deny"},
        {"geolocation https://studio.quorvel.com/", "deny"},
        {"clipboard-read https://studio.quorvel.com/", "deny"},
    };
    // All requests go out first, and each answer is then awaited; they may arrive in any order,
    // since wait_for reads the whole log.
    for (const auto& c : cases) world.command("permission " + c.request);
    for (const auto& c : cases) EXPECT_TRUE(world.wait_for("permission " + c.request + " " + c.answer)) << world.log();
    EXPECT_EQ(world.close(), 0u);
}

// The user's Downloads known folder, pointed elsewhere while it lives.
class DownloadsFolder {
public:
    // Saves the user's current value for this folder, if there is one, then points it at `folder`.
    // The destructor restores the saved value, or deletes the value when none existed.
    explicit DownloadsFolder(const std::wstring& folder) : m_folder(folder) {
        std::filesystem::create_directories(std::filesystem::path(folder));
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, k_key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            wchar_t old[MAX_PATH]{};
            // size is in bytes, as RegQueryValueExW expects.
            DWORD size = sizeof old;
            if (::RegQueryValueExW(key, k_value, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS) m_old = old;
            ::RegSetValueExW(key, k_value, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
            ::RegCloseKey(key);
        }
    }
    ~DownloadsFolder() {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, k_key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (m_old) {
            ::RegSetValueExW(key, k_value, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_old->c_str()),
                             static_cast<DWORD>((m_old->size() + 1) * sizeof(wchar_t)));
        } else {
            ::RegDeleteValueW(key, k_value);
        }
        ::RegCloseKey(key);
    }
    // The names in it, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        std::error_code error;
        // The error_code overload leaves the list empty when the folder cannot be read, rather
        // than throwing.
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(m_folder), error)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    std::string read(const std::string& name) const { return read_file(m_folder + L"\\" + std::filesystem::path(name).wstring()); }

private:
    static constexpr const wchar_t* k_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* k_value = L"{374DE290-123F-4565-9164-39C4925E467B}";
    std::wstring m_folder;
    std::optional<std::wstring> m_old;
};

TEST(WebView, DownloadsLandInTheDownloadsFolderUnderTheLinuxNamesAndAFailureLeavesNoPartialFile) {
    World world;
    const DownloadsFolder downloads(world.folder() + L"Downloads");
    // A partial file that a killed run left behind goes at the next start.
    write_file(world.folder() + L"Downloads\\.old.png.quorvel-0000000100000002.part", "cut short");
    // The same suffix without the leading dot must stay.
    write_file(world.folder() + L"Downloads\\kept.quorvel-0000000100000002.part", "not one of ours: no leading dot");
    start_on_the_start_page(world);
    EXPECT_TRUE(wait_until([&] { return downloads.names() == std::vector<std::string>{"kept.quorvel-0000000100000002.part"}; }, 10s));

    // A 300-character stem comes out as 251 characters plus ".png", a name of 255 characters.
    const std::string long_stem(300, 'x');
    const struct {
        std::string command;
        std::vector<std::string> names;  // in the folder once it has ended
    } steps[] = {
        {"download https://studio.quorvel.com/files/1 picture.png", {"kept.quorvel-0000000100000002.part", "picture.png"}},
        {"download https://studio.quorvel.com/files/2 picture.png",
         {"kept.quorvel-0000000100000002.part", "picture (1).png", "picture.png"}},
        {"download-fail https://studio.quorvel.com/files/3 picture.png",
         {"kept.quorvel-0000000100000002.part", "picture (1).png", "picture.png"}},
        {"download https://studio.quorvel.com/files/4 " + long_stem + ".png",
         {"kept.quorvel-0000000100000002.part", "picture (1).png", "picture.png", std::string(251, 'x') + ".png"}},
    };
    for (const auto& step : steps) {
        // A failing download waits for its own end line. Its names must equal the previous step's,
        // so no partial file stays.
        const std::string end = step.command.starts_with("download-fail") ? "download failed" : "download complete";
        const size_t before = world.count(end);
        world.command(step.command);
        ASSERT_TRUE(world.wait_until_count(end, before + 1)) << step.command << "\n" << world.log();
        // On a mismatch, the lambda lists the folder's names, one per line.
        EXPECT_TRUE(wait_until([&] { return downloads.names() == step.names; }, 10s)) << step.command << "\n" << [&] {
            std::string listed;
            for (const auto& name : downloads.names()) listed += name + "\n";
            return listed;
        }();
    }
    // Each written by the engine where the program asked: a hidden partial name in the folder.
    const std::string log = world.log();
    // The engine was told to write to a hidden name, a dot and the final name, inside the
    // Downloads folder.
    EXPECT_NE(log.find("download to " + std::filesystem::path(world.folder()).string() + "Downloads\\.picture.png.quorvel-"), std::string::npos) << log;
    EXPECT_EQ(log.find("not handled"), std::string::npos) << log;
    EXPECT_EQ(downloads.read("picture.png"), "content of https://studio.quorvel.com/files/1");
    EXPECT_EQ(downloads.read("picture (1).png"), "content of https://studio.quorvel.com/files/2");
    EXPECT_EQ(world.close(), 0u);
}

// The system's handler of web addresses is a recorder while this lives.
class RecordedWebHandler {
public:
    // The record path goes into an environment variable that a program started later inherits. The
    // default value of the https open command is saved and replaced by the recorder, with the
    // address passed as "%1".
    explicit RecordedWebHandler(const std::wstring& record) {
        ::SetEnvironmentVariableW(L"QUORVEL_TEST_RECORD", record.c_str());
        wchar_t saved[1024]{};
        DWORD size = sizeof saved;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, k_key, nullptr, RRF_RT_REG_SZ, nullptr, saved, &size) == ERROR_SUCCESS) {
            m_saved = saved;
        }
        set(L"\"" + recorder_path() + L"\" \"%1\"");
    }
    ~RecordedWebHandler() {
        // Only a saved value is written back.
        if (m_saved) set(*m_saved);
        ::SetEnvironmentVariableW(L"QUORVEL_TEST_RECORD", nullptr);
    }

private:
    // Writes the key's default value, creating the key when missing; a failed create leaves the
    // registry as it was.
    static void set(const std::wstring& command) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, k_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
        ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    static constexpr const wchar_t* k_key = L"Software\\Classes\\https\\shell\\open\\command";
    std::optional<std::wstring> m_saved;
};

TEST(WebView, ARefusedNavigationGoesToTheSystemsBrowserAndTheWindowStays) {
    World world;
    const std::wstring record = world.folder() + L"handed-off.txt";
    // Made before open_cloud, so the program starts with the variable already set.
    const RecordedWebHandler handler(record);
    open_cloud(world);
    world.command("navigate https://elsewhere.example/a?b=1");
    ASSERT_TRUE(world.wait_for("refused https://elsewhere.example/a?b=1")) << world.log();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(std::filesystem::path(record)); }, 20s));
    std::string text;
    ASSERT_TRUE(wait_until([&] { return !(text = read_file(record)).empty(); }, 5s));
    // The record holds wide characters, read back two bytes to a character.
    const std::wstring recorded(reinterpret_cast<const wchar_t*>(text.data()), text.size() / sizeof(wchar_t));
    // What follows the first newline is the recorder's argument: the refused address, in the
    // quotes that "%1" puts around it.
    EXPECT_EQ(recorded.substr(recorded.find(L'\n') + 1), L"\"https://elsewhere.example/a?b=1\"");
    // The window did not load the address itself.
    EXPECT_EQ(world.log().find("loaded https://elsewhere.example/"), std::string::npos) << world.log();
    EXPECT_EQ(world.close(), 0u);
}

}  // namespace
}  // namespace quorvel::win32::testing

// The single-instance guard between real launches of the program.
#include <gtest/gtest.h>

#include <string>

#include "program.h"

namespace quorvel::win32::testing {
namespace {

const std::wstring k_mutex = std::wstring(k_identifier) + L"-sim";
const std::wstring k_class = std::wstring(k_identifier) + L"-sic";
const std::wstring k_title = std::wstring(k_identifier) + L"-siw";

// Stands where a first instance would: holds its mutex and serves its message window, and
// keeps what it receives.
class FirstInstanceStandIn {
public:
    // The mutex is created already owned so that a launch finds an instance in place. The object
    // is stored in the window's user data so the static procedure can reach it; messages that
    // arrive before that store see null and go to DefWindowProcW.
    FirstInstanceStandIn() {
        m_mutex.reset(::CreateMutexW(nullptr, TRUE, k_mutex.c_str()));
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = k_class.c_str();
        ::RegisterClassExW(&window_class);
        m_window.reset(::CreateWindowExW(WS_EX_TOOLWINDOW, k_class.c_str(), k_title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                         nullptr, nullptr, window_class.hInstance, nullptr));
        ::SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // The window goes first, because a class cannot be unregistered while a window of it exists;
    // the mutex is released by the thread that created it owned.
    ~FirstInstanceStandIn() {
        m_window.reset();
        ::UnregisterClassW(k_class.c_str(), ::GetModuleHandleW(nullptr));
        ::ReleaseMutex(m_mutex.get());
    }

    // Each WM_COPYDATA received, as its dwData and its payload bytes, in arrival order.
    std::vector<std::pair<ULONG_PTR, std::string>> received;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
        auto* self = reinterpret_cast<FirstInstanceStandIn*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != WM_COPYDATA || self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        // The payload is copied into a std::string because WM_COPYDATA's data is valid only while
        // the message is being handled; cbData bytes are taken, embedded NULs included.
        self->received.emplace_back(data->dwData, std::string(static_cast<const char*>(data->lpData), data->cbData));
        // 1 is the answer the sender gets back.
        return 1;
    }

    UniqueHandle m_mutex;
    UniqueWindow m_window;
};

// Converts with an explicit length, so embedded NULs are kept and no terminator is counted; an
// empty text gives an empty string.
std::string utf8(const std::wstring& text) {
    std::string out(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                                    nullptr, 0, nullptr, nullptr)),
                    '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

std::wstring current_dir() {
    wchar_t dir[MAX_PATH]{};
    ::GetCurrentDirectoryW(MAX_PATH, dir);
    return dir;
}

TEST(SecondLaunch, SendsItsWorkingDirectoryAndExactArgumentsAndEnds) {
    FirstInstanceStandIn first;
    // The arguments cover non-ASCII text, an empty argument, quotes, a trailing backslash and
    // backslashes before a quote, each of which needs care in command-line quoting.
    const std::vector<std::wstring> arguments = {L"zoë – 写真", L"", L"say \"hi\"", L"C:\\back\\slash\\", L"a b\\\\\"c"};
    Program second = Program::start(program_path(), arguments);
    ASSERT_TRUE(wait_until([&] { return !first.received.empty(); }, 10s));
    EXPECT_EQ(second.wait(5s), 0u);

    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0].first, 1543u);
    // The expected payload is the working directory, the program path and then each argument, with
    // NUL between them and none at the end.
    std::string expected = utf8(current_dir()) + '\0' + utf8(program_path());
    for (const auto& argument : arguments) expected += '\0' + utf8(argument);
    EXPECT_EQ(first.received[0].second, expected);
}

TEST(SecondLaunch, EndsWithinTheLimitWhenNoWindowAnswers) {
    // The mutex is held, but no message window ever appears: 40 looks, 25 ms apart, then the end.
    const UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, k_mutex.c_str()));
    const auto started = std::chrono::steady_clock::now();
    Program second = Program::start(program_path());
    EXPECT_EQ(second.wait(10s), 0u);
    // 40 looks 25 ms apart come to about one second, so 8 s leaves room for a slow start while
    // still catching a launch that waits without limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    // No main window means the second launch ended without taking over as a first instance.
    EXPECT_EQ(second.find_window(k_main_class), nullptr);
    ::ReleaseMutex(mutex.get());
}

class RunningFirstInstance : public ::testing::Test {
protected:
    // Removing the saved window state lets the main window open in its default state, and the
    // receiver must exist by the time the main window is visible.
    void SetUp() override {
        remove_window_state();
        m_main = m_first.wait_for_visible_window(k_main_class, 20s);
        ASSERT_NE(m_main, nullptr);
        m_receiver = ::FindWindowW(k_class.c_str(), k_title.c_str());
        ASSERT_NE(m_receiver, nullptr);
    }
    void TearDown() override {
        // Closing the main window is how the first instance is ended; exit status 0 is expected.
        if (m_main != nullptr) ::PostMessageW(m_main, WM_CLOSE, 0, 0);
        EXPECT_EQ(m_first.wait(10s), 0u);
    }
    void minimize() {
        ::ShowWindow(m_main, SW_MINIMIZE);
        ASSERT_TRUE(wait_until([&] { return ::IsIconic(m_main) != FALSE; }, 5s));
    }
    // The 10 s timeout keeps a receiver that never answers from hanging the test; answer then
    // stays 0, so the check for 1 fails instead.
    LRESULT copy_data(ULONG_PTR kind, const void* data, DWORD size) {
        COPYDATASTRUCT message{kind, size, const_cast<void*>(data)};
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(m_receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message), SMTO_NORMAL, 10000, &answer);
        return static_cast<LRESULT>(answer);
    }

    Program m_first = Program::start(fake_web_view_program_path());
    HWND m_main = nullptr;
    HWND m_receiver = nullptr;
};

TEST_F(RunningFirstInstance, MessageWindowIsHiddenTopLevelAndNamedAfterTheIdentifier) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(m_receiver, &owner);
    EXPECT_EQ(owner, m_first.id());
    EXPECT_EQ(::GetParent(m_receiver), nullptr);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(m_receiver, GWL_STYLE));
    // WS_CLIPSIBLINGS is masked out; apart from it the style must be exactly popup and visible.
    EXPECT_EQ(style & ~static_cast<DWORD>(WS_CLIPSIBLINGS), static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
    const auto extended = static_cast<DWORD>(::GetWindowLongPtrW(m_receiver, GWL_EXSTYLE));
    const DWORD expected = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
    // Only these extended bits are required, so other extended bits set by the program do not fail
    // the check.
    EXPECT_EQ(extended & expected, expected);
}

TEST_F(RunningFirstInstance, SecondLaunchRestoresAndFocusesTheWindowAndEnds) {
    minimize();
    Program second = Program::start(program_path(), {L"zoë", L""});
    EXPECT_EQ(second.wait(10s), 0u);
    EXPECT_TRUE(wait_until([&] { return !::IsIconic(m_main) && ::GetForegroundWindow() == m_main; }, 5s));
    EXPECT_EQ(second.find_window(k_main_class), nullptr);
}

TEST_F(RunningFirstInstance, AnswersEveryKindWithOneAndActsOnTheHandOffKindsOnly) {
    struct Case {
        const char* name;
        ULONG_PTR kind;
        std::string payload;
        bool null_data;
        bool restores;
    };
    // The 1542 payload is 19 bytes, so the bytes after its NUL are sent too. Kinds 1542 and 1543,
    // even without data, restore the window; 1544 and 0 are answered with 1 but leave it
    // minimized.
    const Case cases[] = {
        {"older kind, bar-separated, bytes after a NUL", 1542, std::string("C:\\dir|one|two\0junk", 19), false, true},
        {"current kind", 1543, std::string("C:\\dir\0one", 10), false, true},
        {"current kind without data", 1543, "", true, true},
        {"another kind", 1544, std::string("C:\\dir\0one", 10), false, false},
        {"kind zero", 0, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        minimize();
        EXPECT_EQ(copy_data(c.kind, c.null_data ? nullptr : c.payload.data(), static_cast<DWORD>(c.payload.size())), 1);
        if (c.restores) {
            EXPECT_TRUE(wait_until([&] { return !::IsIconic(m_main); }, 5s));
        } else {
            // There is nothing to wait for when the window should stay minimized, so the test
            // waits a fixed 300 ms before checking.
            wait_until([] { return false; }, 300ms);
            EXPECT_TRUE(::IsIconic(m_main));
        }
        ::ShowWindow(m_main, SW_RESTORE);
    }
}

}  // namespace
}  // namespace quorvel::win32::testing

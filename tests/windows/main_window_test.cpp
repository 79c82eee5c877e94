// The main window of the program, with the stand-in web view, and its state across runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "program.h"

namespace quorvel::win32::testing {
namespace {

// GetClientRect always reports the client's top-left as 0, 0, so right and bottom are the width
// and height.
SIZE client_size(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// Logical pixels at the window's scale.
LONG physical(LONG logical, HWND window) {
    // MulDiv multiplies, then divides with rounding, so the result is the logical size at the
    // window's DPI over the default of 96. For example, 1280 at 144 DPI gives 1280 × 144 / 96 =
    // 1920.
    return ::MulDiv(logical, static_cast<int>(::GetDpiForWindow(window)), USER_DEFAULT_SCREEN_DPI);
}

// The largest client area the system lets a window of this style have on this screen.
SIZE largest_client(HWND window) {
    // Adjusting an empty rectangle leaves only the frame's thickness for this style and DPI.
    // Subtracting that from the system's maximum tracking size gives the largest client area.
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)), ::GetDpiForWindow(window));
    return {::GetSystemMetrics(SM_CXMAXTRACK) - (frame.right - frame.left),
            ::GetSystemMetrics(SM_CYMAXTRACK) - (frame.bottom - frame.top)};
}

// SetWindowPos takes the outer size, so the wanted client rectangle is first grown by the frame.
// The window's own size limits can still change the result, as the minimum-size check below relies
// on.
void resize_client(HWND window, LONG width, LONG height) {
    RECT outer{0, 0, width, height};
    ::AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)), ::GetDpiForWindow(window));
    ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The first run sets a size and position and closes itself with status 0. The second run must come
// back at that size and place from the state file written in between.
TEST(MainWindow, OpensWithItsTitleSizeMinimumAndStartPageThenKeepsItsStateForTheNextRun) {
    // Without a saved state, the first run must open at its default size.
    remove_window_state();
    {
        Program first = Program::start(fake_web_view_program_path());
        const HWND window = first.wait_for_visible_window(k_main_class, 20s);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window_text(window), k_title);
        EXPECT_TRUE(::IsWindowVisible(window));
        // A screen smaller than the window (Wine's display without X is 1024 × 768) caps it.
        const SIZE size = client_size(window);
        const SIZE largest = largest_client(window);
        // The default is 1280 × 860 logical pixels unless the screen's largest client area is
        // smaller. For example, on a 1024 × 768 screen at 96 DPI, the width is the largest client
        // width and not 1280.
        EXPECT_EQ(size.cx, std::min(physical(1280, window), largest.cx));
        EXPECT_EQ(size.cy, std::min(physical(860, window), largest.cy));

        // The stand-in web view shows what the app-local origin answered for the first page.
        const HWND view = ::GetWindow(window, GW_CHILD);
        ASSERT_NE(view, nullptr);
        // The page loads after the window shows, so the text is polled. The expected text joins an
        // answer status to the page's address.
        EXPECT_TRUE(wait_until([&] { return window_text(view) == L"200 http://quorvel.localhost/index.html"; }, 5s))
            << "the web view shows: " << ::testing::PrintToString(window_text(view));

        // A request for 300 × 200 is refused, and the window stops at its minimum of 900 × 640
        // logical pixels.
        resize_client(window, 300, 200);
        const SIZE smallest = client_size(window);
        EXPECT_EQ(smallest.cx, physical(900, window));
        EXPECT_EQ(smallest.cy, physical(640, window));

        // These values are set just before closing, so the state saved at close carries them. The
        // move keeps the size, and the resize keeps the place.
        resize_client(window, physical(1000, window), physical(700, window));
        ::SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(first.wait(10s), 0u);
    }
    // The inner block has ended, so the first process has exited by now. The searches expect the
    // state file's exact key spacing.
    const std::string state = read_file(window_state_path());
    EXPECT_NE(state.find("\"main\": {"), std::string::npos) << state;
    EXPECT_NE(state.find("\"x\": 40,"), std::string::npos) << state;
    EXPECT_NE(state.find("\"y\": 50,"), std::string::npos) << state;

    Program next = Program::start(fake_web_view_program_path());
    const HWND window = next.wait_for_visible_window(k_main_class, 20s);
    ASSERT_NE(window, nullptr);
    // The restored size can be applied after the window becomes visible, so it is polled rather
    // than read once.
    EXPECT_TRUE(wait_until([&] {
        const SIZE size = client_size(window);
        return size.cx == physical(1000, window) && size.cy == physical(700, window);
    }, 5s)) << client_size(window).cx << "x" << client_size(window).cy;
    RECT outer{};
    ::GetWindowRect(window, &outer);
    // GetWindowRect gives the outer rectangle in screen coordinates, the same ones SetWindowPos
    // took in the first run.
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 50);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(next.wait(10s), 0u);
}

// At a log-off the system ends the process as soon as its windows have answered WM_ENDSESSION:
// the window's placement must be on disk by then.
TEST(MainWindow, KeepsItsStateWhenTheSessionEndsUnderIt) {
    remove_window_state();
    Program program = Program::start(fake_web_view_program_path());
    const HWND window = program.wait_for_visible_window(k_main_class, 20s);
    ASSERT_NE(window, nullptr);
    ::SetWindowPos(window, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    // SMTO_ABORTIFHUNG and the 5-second limit make a hung program fail the assertion instead of
    // blocking the test.
    DWORD_PTR answer = 0;
    ASSERT_NE(::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer),
              0);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the program lets the session end";
    // With wParam TRUE the session really ends. The program must have written its state before it
    // answers, because it is killed right after.
    ASSERT_NE(::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer), 0);

    program.terminate();  // what the system does next
    // No clean exit is awaited, so only what was written while handling the two messages can be in
    // the file.
    const std::string state = read_file(window_state_path());
    EXPECT_NE(state.find("\"x\": 60,"), std::string::npos) << state;
    EXPECT_NE(state.find("\"y\": 70,"), std::string::npos) << state;
}

TEST(MainWindow, WithoutTheWebViewRuntimeTheUserIsToldAndNoWindowOpens) {
    Program program = Program::start(program_path());
    const HWND dialog = program.wait_for_visible_window(L"#32770", 20s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(window_text(dialog), k_title);
    wchar_t text[1024]{};
    ::GetDlgItemTextW(dialog, 0xFFFF, text, 1024);
    EXPECT_EQ(std::wstring(text),
              L"The WebView2 Runtime was not found. Please install it, then start the program again.\n\n"
              L"If it is installed already, it may have been installed for another user account only.");
    // The main window must not exist while the message shows, nor after OK ends the program. Only
    // the ending is checked, not its exit status.
    EXPECT_EQ(program.find_window(k_main_class), nullptr);
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(program.wait(10s).has_value());
    EXPECT_EQ(program.find_window(k_main_class), nullptr);
}

}  // namespace
}  // namespace quorvel::win32::testing

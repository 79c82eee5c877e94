// The Common Item Dialog on its own thread, answered by the test as a user would.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>
#include <optional>

#include "platform/win32/file_dialog.h"
#include "platform/win32/win32_desktop.h"
#include "core/path_text.h"
#include "windows_test_support.h"

namespace quorvel::win32 {
namespace {

using quorvel::testing::TestFolder;
using quorvel::testing::wait_for_window;
using quorvel::testing::wait_until;

// Collects the one reply a dialog gives. The receiver runs on another thread than the test's
// checks, so every field is read and written under the mutex. The lambda captures this, so the
// Answer must outlive the dialog's reply.
struct Answer {
    std::mutex mutex;
    bool done = false;
    DialogResult result;
    DWORD thread = 0;

    std::function<void(DialogResult)> receiver() {
        return [this](DialogResult chosen) {
            const std::lock_guard lock(mutex);
            result = std::move(chosen);
            // The delivering thread is recorded so tests can tell which thread the reply came
            // from.
            thread = GetCurrentThreadId();
            done = true;
        };
    }
    bool arrived() {
        const std::lock_guard lock(mutex);
        return done;
    }
};

// The start name has a non-ASCII letter, so the UTF-8 path text must survive the round trip
// through the dialog.
FileDialogRequest save_request(const TestFolder& folder, std::string title) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.title = std::move(title);
    request.start.folder = path_text(folder.path());
    request.start.file_name = "zoë.png";
    request.filters = {{"Images", {"png", "jpg"}}, {"All files", {"*"}}};
    return request;
}

TEST(FileDialog, SaveAnswersTheChosenPathFromItsOwnThreadWithoutOwner) {
    const TestFolder folder(L"save dialog");
    Answer answer;
    show_file_dialog(save_request(folder, "Save the image"), answer.receiver());
    EXPECT_FALSE(answer.arrived());  // returned at once, before the dialog closed

    // The dialog is found by its title.
    const HWND dialog = wait_for_window(L"Save the image");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
    // Accepting the prefilled name answers with the start folder joined to that name.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);

    ASSERT_TRUE(wait_until([&] { return answer.arrived(); }));
    EXPECT_EQ(answer.result, (DialogResult{{path_text(folder.path() / u8"zoë.png")}}));
    // The reply must arrive on the dialog's own thread, not the test's.
    EXPECT_NE(answer.thread, GetCurrentThreadId());
}

TEST(FileDialog, OpenWithMultipleAnswersEveryChosenFile) {
    const TestFolder folder(L"open several");
    std::ofstream(folder.path() / "a.png") << "a";
    std::ofstream(folder.path() / u8"zoë.png") << "b";
    FileDialogRequest open;
    open.title = "Open images";
    open.multiple = true;
    open.start.folder = path_text(folder.path());
    Answer answer;
    show_file_dialog(open, answer.receiver());

    const HWND dialog = wait_for_window(L"Open images");
    ASSERT_NE(dialog, nullptr);
    const HWND name = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
    ASSERT_NE(name, nullptr);
    // With multiple selection on, the name box takes several quoted names at once.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"\"a.png\" \"zo\u00EB.png\""));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);

    ASSERT_TRUE(wait_until([&] { return answer.arrived(); }));
    ASSERT_TRUE(answer.result);
    std::vector<std::string> chosen = *answer.result;
    // Sorting makes the comparison independent of the order in which the chosen files are
    // answered.
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string>{path_text(folder.path() / "a.png"),
                                                path_text(folder.path() / u8"zoë.png")}));
}

// Each dialog runs on its own thread. Cancelling one answers it with nullopt and leaves the other
// waiting.
TEST(FileDialog, TwoDialogsAtOnceAndCancelAnswersNothing) {
    const TestFolder folder(L"open dialogs");
    FileDialogRequest open;
    open.title = "Open a folder";
    open.directory = true;
    open.start.folder = path_text(folder.path());
    Answer first, second;
    show_file_dialog(open, first.receiver());
    show_file_dialog(save_request(folder, "Second dialog"), second.receiver());

    const HWND folders = wait_for_window(L"Open a folder");
    const HWND saving = wait_for_window(L"Second dialog");
    ASSERT_NE(folders, nullptr);
    ASSERT_NE(saving, nullptr);
    PostMessageW(saving, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(wait_until([&] { return second.arrived(); }));
    EXPECT_EQ(second.result, std::nullopt);
    EXPECT_FALSE(first.arrived());

    PostMessageW(folders, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(wait_until([&] { return first.arrived(); }));
    EXPECT_EQ(first.result, std::nullopt);
}

TEST(FileDialog, TheDesktopHandsTheAnswerToTheMainThread) {
    const TestFolder folder(L"desktop dialog");
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    // Win32Desktop is handed a function that posts work to the main thread. Here the test queues
    // that work and runs it by hand.
    Win32Desktop desktop(
        [&](std::function<void()> work) {
            const std::lock_guard lock(mutex);
            posted.push_back(std::move(work));
        },
        make_desktop_notifier(L"com.larkspan.quorvel.cloud"));
    Answer answer;
    desktop.show_file_dialog(save_request(folder, "Through the desktop"), answer.receiver());
    const HWND dialog = wait_for_window(L"Through the desktop");
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);

    ASSERT_TRUE(wait_until([&] {
        const std::lock_guard lock(mutex);
        return !posted.empty();
    }));
    // The reply only arrives when the queued work runs, and then on the thread that runs it.
    EXPECT_FALSE(answer.arrived());  // only once the main thread runs what was posted
    // Only the first queued item is run.
    posted.front()();
    ASSERT_TRUE(answer.arrived());
    EXPECT_EQ(answer.result, std::nullopt);
    EXPECT_EQ(answer.thread, GetCurrentThreadId());
}

TEST(FileDialog, PathsComeBackWithoutTheLongPathPrefix) {
    const struct {
        const char* given;
        const char* answered;
    } cases[] = {
        {"\\\\?\\C:\\Users\\zoë\\a.png", "C:\\Users\\zoë\\a.png"},
        {"\\\\?\\UNC\\server\\share\\a.png", "\\\\server\\share\\a.png"},
        {"C:\\plain\\a.png", "C:\\plain\\a.png"},
        {"\\\\server\\share\\a.png", "\\\\server\\share\\a.png"},
    };
    // The long-path prefix is dropped, and its UNC form becomes a plain double-backslash share
    // path. Paths without a prefix come back as given.
    for (const auto& item : cases) EXPECT_EQ(without_long_path_prefix(item.given), item.answered);
}

}  // namespace
}  // namespace quorvel::win32

// The update question as a task dialog, answered the ways a user can answer it.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <mutex>
#include <optional>

#include "platform/win32/update_prompt.h"
#include "windows_test_support.h"

namespace quorvel::win32 {
namespace {

using quorvel::testing::wait_for_window;
using quorvel::testing::wait_until;
using quorvel::testing::window_text;

// One visible child control of the dialog: its window class, its text, its control id, and its
// left screen edge, which is used to order the buttons.
struct Child {
    std::wstring kind, text;
    int id;
    LONG left;
};

// EnumChildWindows callback: `data` is the vector to fill. Hidden children are skipped, and TRUE
// keeps the enumeration going over every child.
BOOL CALLBACK collect(HWND window, LPARAM data) {
    wchar_t kind[64];
    GetClassNameW(window, kind, 64);
    RECT box{};
    GetWindowRect(window, &box);
    if (IsWindowVisible(window))
        reinterpret_cast<std::vector<Child>*>(data)->push_back({kind, window_text(window), GetDlgCtrlID(window), box.left});
    return TRUE;
}

// Shared between the test thread and whichever thread runs the answer callback, so every read and
// write goes through the mutex.
struct Answer {
    std::mutex mutex;
    std::optional<bool> accepted;
    // Set by the callback to the id of the thread it ran on.
    DWORD thread = 0;

    std::optional<bool> get() {
        const std::lock_guard lock(mutex);
        return accepted;
    }
};

// The title is what wait_for_window looks for, and the body text is compared with the dialog's
// children.
update::PromptRequest request() {
    return {"Update available", "Quorvel Cloud 0.2.0 is ready (you have 0.1.1). Install it now? The app restarts.",
            "Install", "Later"};
}

// The dialog must stand alone, with no owner window, and offer only the two answers.
TEST(UpdatePrompt, ShowsTheQuestionWithItsTwoButtonsAndNoOwner) {
    TaskDialogPrompt prompt;
    Answer answer;
    prompt.ask(request(), [&](bool accepted) {
        const std::lock_guard lock(answer.mutex);
        answer.accepted = accepted;
    });
    const HWND dialog = wait_for_window(L"Update available");
    ASSERT_NE(dialog, nullptr);
    // No owner window: the dialog does not belong to any window of the test.
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);

    std::vector<Child> children;
    // The buttons can appear after the window itself is found, so the children are collected again
    // on each poll until at least two buttons are there.
    wait_until([&] {
        children.clear();
        EnumChildWindows(dialog, collect, reinterpret_cast<LPARAM>(&children));
        return std::count_if(children.begin(), children.end(), [](const Child& c) { return c.kind == L"Button"; }) >= 2;
    });
    std::vector<Child> buttons;
    bool message_shown = false;
    for (const Child& child : children) {
        if (child.kind == L"Button") buttons.push_back(child);
        if (child.text == L"Quorvel Cloud 0.2.0 is ready (you have 0.1.1). Install it now? The app restarts.")
            message_shown = true;
    }
    EXPECT_TRUE(message_shown);
    ASSERT_EQ(buttons.size(), 2u) << "no buttons besides the two answers";
    // Ordered by left edge, the first button is the leftmost one on screen.
    std::sort(buttons.begin(), buttons.end(), [](const Child& a, const Child& b) { return a.left < b.left; });
    EXPECT_EQ(buttons[0].text, L"Install");
    EXPECT_EQ(buttons[0].id, TaskDialogPrompt::k_accept_button);
    EXPECT_EQ(buttons[1].text, L"Later");
    EXPECT_EQ(buttons[1].id, TaskDialogPrompt::k_decline_button);

    PostMessageW(dialog, WM_CLOSE, 0, 0);
    // Waiting for the answer keeps `answer`, which the callback holds by reference, alive until
    // the callback has run.
    EXPECT_TRUE(wait_until([&] { return answer.get().has_value(); }));
}

// Each way of answering is tried on the same prompt; only the accept button yields true.
TEST(UpdatePrompt, OnlyInstallAccepts) {
    const struct {
        const char* how;
        UINT message;
        WPARAM button;
        bool accepted;
    } cases[] = {
        {"Install", TDM_CLICK_BUTTON, TaskDialogPrompt::k_accept_button, true},
        {"Later", TDM_CLICK_BUTTON, TaskDialogPrompt::k_decline_button, false},
        {"the close box", WM_CLOSE, 0, false},
    };
    // One prompt asks three times in a row, so each ask must open a new dialog.
    TaskDialogPrompt prompt;
    for (const auto& item : cases) {
        Answer answer;
        prompt.ask(request(), [&](bool accepted) {
            const std::lock_guard lock(answer.mutex);
            answer.accepted = accepted;
            answer.thread = GetCurrentThreadId();
        });
        const HWND dialog = wait_for_window(L"Update available");
        ASSERT_NE(dialog, nullptr) << item.how;
        const DWORD dialog_thread = GetWindowThreadProcessId(dialog, nullptr);
        // TDM_CLICK_BUTTON with the button's id in wparam acts as a click on that button; WM_CLOSE
        // acts as the close box.
        PostMessageW(dialog, item.message, item.button, 0);

        ASSERT_TRUE(wait_until([&] { return answer.get().has_value(); })) << item.how;
        EXPECT_EQ(answer.get(), item.accepted) << item.how;
        // The answer runs on a plain thread: neither the caller's nor the dialog's.
        EXPECT_NE(answer.thread, GetCurrentThreadId()) << item.how;
        EXPECT_NE(answer.thread, dialog_thread) << item.how;
        // The next case looks for a window with the same title, so this dialog must be gone first
        // or it would be found again.
        EXPECT_TRUE(wait_until([&] { return !IsWindow(dialog); })) << item.how;
    }
}

}  // namespace
}  // namespace quorvel::win32

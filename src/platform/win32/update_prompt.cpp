#include "platform/win32/update_prompt.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <system_error>
#include <thread>

#include "core/run_detached.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

// True exactly when the user chose the accept button. Escape and the close box end the
// dialog with IDCANCEL; a dialog that cannot be shown counts as declined.
bool ask_in_task_dialog(const update::PromptRequest& request) {
    const std::wstring title = to_wide(request.title);
    const std::wstring message = to_wide(request.message);
    const std::wstring accept = to_wide(request.accept_label);
    const std::wstring decline = to_wide(request.decline_label);
    const TASKDIALOG_BUTTON buttons[] = {
        {TaskDialogPrompt::k_accept_button, accept.c_str()},
        {TaskDialogPrompt::k_decline_button, decline.c_str()},
    };
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
    config.dwCommonButtons = 0;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_INFORMATION_ICON;
    config.pszContent = message.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = TaskDialogPrompt::k_accept_button;
    int chosen = IDCANCEL;
    if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
    return chosen == TaskDialogPrompt::k_accept_button;
}

}  // namespace

void TaskDialogPrompt::ask(update::PromptRequest request, std::function<void(bool accepted)> answer) {
    auto shared_answer = std::make_shared<std::function<void(bool)>>(std::move(answer));
    try {
        std::thread([request = std::move(request), shared_answer]() noexcept {
            const bool accepted = ask_in_task_dialog(request);
            // The answer may start long work: it gets a thread of its own. Without one, the
            // question counts as declined, which needs no action.
            run_detached([shared_answer, accepted] { (*shared_answer)(accepted); });
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the dialog: as if it failed to open, which counts as declined.
        run_detached([shared_answer] { (*shared_answer)(false); });
    }
}

}  // namespace quorvel::win32

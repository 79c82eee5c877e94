#include <memory>

#include "platform/make_window_shell.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/update_prompt.h"
#include "platform/win32/win32_desktop.h"

namespace quorvel {

// Called on the main thread before the loop runs. Answers of the desktop's dialogs come back
// through a message window of their own, which the shell's loop serves like any other.
std::unique_ptr<Desktop> make_desktop() {
    auto created = win32::MainThread::create();
    std::shared_ptr<win32::MainThread> main = created ? std::shared_ptr<win32::MainThread>(std::move(*created)) : nullptr;
    win32::PostToMain post = [main](std::function<void()> work) {
        if (main) {
            main->post(std::move(work));
        } else {
            work();  // no message window: answer where the answer arrived rather than never
        }
    };
    return std::make_unique<win32::Win32Desktop>(std::move(post), win32::make_desktop_notifier());
}

std::shared_ptr<update::UpdatePrompt> make_update_prompt() { return std::make_shared<win32::TaskDialogPrompt>(); }

}  // namespace quorvel

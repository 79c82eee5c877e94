#include <memory>

#include "platform/make_window_shell.h"
#include "platform/win32/application_id.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/update_prompt.h"
#include "platform/win32/win32_desktop.h"
#include "shell/app_config.h"
#include "shell/build_settings.h"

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
    const auto config = build_app_config(k_build_settings);
    const std::wstring toast_id = win32::application_id(config ? std::string_view(config->identifier) : std::string_view());
    return std::make_unique<win32::Win32Desktop>(std::move(post), win32::make_desktop_notifier(toast_id));
}

std::shared_ptr<update::UpdatePrompt> make_update_prompt() { return std::make_shared<win32::TaskDialogPrompt>(); }

}  // namespace quorvel

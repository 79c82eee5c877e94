#pragma once
#include <functional>
#include <memory>

#include "platform/win32/desktop_notifier.h"
#include "shell/desktop.h"

namespace quorvel::win32 {

// Runs work on the main thread, after the current message.
using PostToMain = std::function<void(std::function<void()> work)>;

// The desktop's services through the shell: default handlers (ShellExecuteExW), the Common
// Item Dialog, toasts, the user's known folders.
class Win32Desktop final : public Desktop {
public:
    Win32Desktop(PostToMain post_to_main, std::unique_ptr<DesktopNotifier> notifier);

    Result<void> open(std::string_view address) override;
    std::string home_dir() const override;
    std::string current_dir() const override;
    std::optional<std::string> user_directory(UserDirectory directory) const override;
    void show_file_dialog(FileDialogRequest request, std::function<void(DialogResult)> done) override;
    void show_notification(Toast toast, std::function<void(std::string action_id)> on_action) override;

private:
    PostToMain m_post_to_main;
    std::unique_ptr<DesktopNotifier> m_notifier;
};

}  // namespace quorvel::win32

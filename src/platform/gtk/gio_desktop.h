#pragma once
#include <memory>

#include "platform/gtk/desktop_notifier.h"
#include "shell/desktop.h"

namespace quorvel::gtk {

// The desktop's services through GIO and GTK: default handlers (the desktop's MIME and
// URL-scheme associations), the file chooser, the notification server, XDG folders.
class GioDesktop final : public Desktop {
public:
    Result<void> open(std::string_view address) override;
    std::string home_dir() const override;
    std::string current_dir() const override;
    std::optional<std::string> user_directory(UserDirectory directory) const override;
    void show_file_dialog(FileDialogRequest request, std::function<void(DialogResult)> done) override;
    void show_notification(Toast toast, std::function<void(std::string action_id)> on_action) override;

private:
    std::unique_ptr<DesktopNotifier> m_notifier;  // connects on first use
};

}  // namespace quorvel::gtk

#pragma once
#include <functional>
#include <string>

#include "bridge/notification_service.h"

namespace quorvel::gtk {

// Desktop notifications over D-Bus (the freedesktop notification server), under the
// program's name and desktop entry. Activation is the action "tap".
class DesktopNotifier {
public:
    DesktopNotifier(std::string app_name, std::string desktop_entry);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    void show(const Toast& toast, std::function<void(std::string action_id)> on_action);

private:
    std::string m_desktop_entry;
    bool m_ready = false;
};

}  // namespace quorvel::gtk

#pragma once
#include <functional>
#include <memory>
#include <string>

#include "bridge/notification_service.h"

namespace quorvel::win32 {

// The system's toasts under the program's identifier. Activation is the action "tap".
// A toast the system refuses is not reported: the page has had its answer already.
class DesktopNotifier {
public:
    using OnAction = std::function<void(std::string action_id)>;

    virtual ~DesktopNotifier() = default;
    virtual void show(Toast toast, OnAction on_action) = 0;
};

// The toasts need the Windows SDK's WinRT headers; a build without them (QUORVEL_WINRT_SDK
// empty) gets a notifier that shows nothing.
// Toasts show under the application id (see application_id.h).
std::unique_ptr<DesktopNotifier> make_desktop_notifier(std::wstring application_id);

}  // namespace quorvel::win32

#include "platform/make_window_shell.h"

#include "platform/win32/app_data_files.h"
#include "platform/win32/instance_channel.h"
#include "platform/win32/web_view.h"
#include "platform/win32/win32_shell.h"

namespace quorvel {

// make_desktop() and make_update_prompt() are in make_desktop.cpp.

std::unique_ptr<WindowShell> make_window_shell(Desktop& desktop) {
    return std::make_unique<win32::Win32Shell>(desktop, win32::make_web_view_engine());
}

std::unique_ptr<InstanceChannel> make_instance_channel() {
    return std::make_unique<win32::MessageWindowInstanceChannel>();
}

std::unique_ptr<AppDataFiles> make_app_data_files() {
    return std::make_unique<win32::RoamingAppDataFiles>(win32::roaming_app_data());
}

}  // namespace quorvel

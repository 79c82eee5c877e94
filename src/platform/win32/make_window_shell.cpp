#include "platform/make_window_shell.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/app_data_files.h"
#include "platform/win32/instance_channel.h"
#include "platform/win32/web_view.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_shell.h"

namespace quorvel {

// make_desktop() and make_update_prompt() are in make_desktop.cpp; the update road's parts
// (make_http_client, make_installer, make_relaunch) come with the desktop services.

// The manifest makes the process aware of each monitor's scale and picks the common controls.
// Libraries loaded later by name come from the program's folder and the system's only: never
// from the working folder or PATH.
void prepare_process() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS); }

// The arguments as the system splits the UTF-16 command line (argv holds them in the ANSI code page).
std::vector<std::string> command_line_arguments(int, char**) {
    int count = 0;
    const win32::UniqueArgv argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    for (int i = 0; argv && i < count; ++i) arguments.push_back(win32::from_wide(argv.get()[i]));
    return arguments;
}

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

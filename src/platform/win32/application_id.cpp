#include "platform/win32/application_id.h"

#include <windows.h>
#include <shobjidl.h>

#include <filesystem>
#include <system_error>

#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

constexpr const wchar_t* k_development_app_id =
    L"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// A development build runs from its build output folder, which holds CMake's cache.
bool is_development_copy() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path).parent_path() / L"CMakeCache.txt", error);
}

}  // namespace

std::wstring application_id(std::string_view identifier) {
    return is_development_copy() || identifier.empty() ? k_development_app_id : to_wide(identifier);
}

void apply_application_id(std::string_view identifier) {
    if (is_development_copy() || identifier.empty()) return;
    // Without it the taskbar button stands apart from the pinned shortcut; nothing else depends on it.
    (void)SetCurrentProcessExplicitAppUserModelID(to_wide(identifier).c_str());
}

}  // namespace quorvel::win32

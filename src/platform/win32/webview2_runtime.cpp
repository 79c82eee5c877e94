#include "platform/win32/webview2_runtime.h"

#include <windows.h>

#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

constexpr const wchar_t* k_machine_client =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* k_user_client =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::string> registered_version(HKEY root, const wchar_t* path) {
    wchar_t value[64]{};
    DWORD size = sizeof value - sizeof value[0];  // room for a terminator the system may leave out
    if (::RegGetValueW(root, path, L"pv", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return std::nullopt;
    const std::wstring version(value);
    // An uninstalled runtime can leave its key behind with an empty or zero version.
    if (version.empty() || version == L"0.0.0.0") return std::nullopt;
    return from_wide(version);
}

}  // namespace

std::optional<std::string> webview2_runtime_version() {
    if (auto machine = registered_version(HKEY_LOCAL_MACHINE, k_machine_client)) return machine;
    return registered_version(HKEY_CURRENT_USER, k_user_client);
}

std::wstring runtime_missing_text() {
    return L"The WebView2 Runtime was not found. Please install it, then start the program again.\n\n"
           L"If it is installed already, it may have been installed for another user account only.";
}

Result<void> require_webview2_runtime(std::string_view product_name) {
    if (webview2_runtime_version()) return {};
    ::MessageBoxW(nullptr, runtime_missing_text().c_str(), to_wide(product_name).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return fail(ErrorKind::platform, "the WebView2 Runtime is not installed");
}

}  // namespace quorvel::win32

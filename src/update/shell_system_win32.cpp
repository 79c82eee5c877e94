/*
 * Binds the Windows installer hand-off to the system: ShellExecuteW, the temporary folder,
 * SYSTEMROOT, FormatMessageW texts and std::_Exit. shell_installer_ports reads the temporary
 * folder and SYSTEMROOT at the moment it is called and points the launcher field at one
 * function-static ShellLauncher, whose address stays valid for the whole run. Both SYSTEMROOT and
 * the system's error texts pass through strict_utf8, which turns UTF-16 into UTF-8 only after
 * every surrogate has been seen in a proper pair.
 */
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>

#include "core/utf16.h"
#include "core/path_text.h"
#include "update/shell_system.h"

namespace quorvel::update {
namespace {

class ShellLauncher final : public InstallerLauncher {
public:
    long open(const std::filesystem::path& file, const std::string& parameters) override {
        // The shell may use COM-based handlers, which want an apartment on this thread.
        const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        const std::wstring wide = path_from_utf8(parameters).native();
        const HINSTANCE started =
            ShellExecuteW(nullptr, L"open", file.c_str(), wide.c_str(), nullptr, SW_SHOWNORMAL);
        // SUCCEEDED covers both S_OK and S_FALSE, each of which needs a matching CoUninitialize;
        // RPC_E_CHANGED_MODE means the thread already has another apartment model, which must be
        // left alone.
        if (SUCCEEDED(apartment)) CoUninitialize();
        // ShellExecuteW's HINSTANCE is really a status code: values above 32 mean the file was
        // started, smaller ones are error numbers.
        return static_cast<long>(reinterpret_cast<INT_PTR>(started));
    }
};

std::filesystem::path temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // On success GetTempPathW returns the length without the terminator, and when the buffer is
    // too small it returns the size it needs, so any length above MAX_PATH means the path did not
    // fit; an empty path is returned rather than a cut one.
    if (length == 0 || length > MAX_PATH) return {};
    return std::filesystem::path(std::wstring_view(buffer, length));
}

std::optional<std::string> environment_text(const wchar_t* name) {
    // With no buffer the call returns the size including the terminator, or 0 when the variable is
    // unset.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    // The second call returns the length without the terminator; a length not below the first size
    // means the value grew between the two calls.
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return strict_utf8(value);
}

}  // namespace

ShellInstallerPorts shell_installer_ports(ExitCleanup& cleanup) {
    static ShellLauncher launcher;
    return {
        .temp_root = temp_folder(),
        .system_root = environment_text(L"SYSTEMROOT"),
        .launcher = &launcher,
        .cleanup = &cleanup,
        .end_process = [](int status) { std::_Exit(status); },
        .system_message = system_error_text,
    };
}

std::string system_error_text(long code) {
    wchar_t buffer[512];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0,
                       buffer, sizeof buffer / sizeof buffer[0], nullptr);
    // FormatMessageW returns 0 for an unknown code, which gives an empty view and so the text
    // "error N".
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.remove_suffix(1);
    if (text.empty()) return "error " + std::to_string(code);
    return *strict_utf8(text);
}

std::optional<std::string> strict_utf8(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char16_t>(text[i]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        // A high surrogate must be followed directly by a low one, and the pair is then skipped as
        // one unit. Any low surrogate met here is therefore unpaired: D83D DE00 passes, while DE00
        // alone or D83D 0041 returns nothing.
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (low) return std::nullopt;
        if (!high) continue;
        const bool paired = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (!paired) return std::nullopt;
        ++i;
    }
    // wchar_t is 16 bits on Windows, so each unit copies straight into a char16_t.
    return utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

}  // namespace quorvel::update

// quorvel-cloud-runtime-setup.exe HTTPS-ADDRESS
//
// Provides the WebView2 Runtime for the installer, which cannot fetch over HTTPS itself: downloads
// the runtime's installer from the address into a private folder, runs it with "/silent /install"
// only when its Authenticode signature is valid and names the runtime's publisher, and waits for
// it. Writes one line on standard output saying what happened (the installer shows and logs it)
// and ends with an ExitStatus.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/wide_text.h"
#include "runtime_setup/authenticode_win32.h"
#include "runtime_setup/download_win32.h"
#include "runtime_setup/exit_status.h"
#include "runtime_setup/log_text.h"
#include "runtime_setup/private_folder_win32.h"
#include "runtime_setup/signature_refusal.h"

namespace quorvel::runtime_setup {
namespace {

constexpr DWORD k_install_wait_ms = 20 * 60 * 1000;
constexpr std::size_t k_line_limit = 600;
constexpr wchar_t k_file_name[] = L"MicrosoftEdgeWebview2Setup.exe";

void say(const std::string& line) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    const std::string text = log_text(line, k_line_limit) + "\r\n";
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

ExitStatus end(ExitStatus status, const std::string& line) {
    say(line);
    return status;
}

bool is_https(const std::string& address) {
    if (address.size() < 8) return false;
    std::string scheme = address.substr(0, 8);
    for (char& c : scheme) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return scheme == "https://";
}

ExitStatus run_installer(const std::wstring& program, const std::wstring& folder) {
    std::wstring command = L"\"" + program + L"\" /silent /install";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // No handles are inherited: the runtime's updater may outlive its installer, and must not
    // keep the installer's output pipe open.
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &started)) {
        return end(ExitStatus::installer_failed,
                   "The WebView2 Runtime installer could not be started: " + system_error_words(GetLastError()));
    }
    const FileHandle process(started.hProcess);
    const FileHandle thread(started.hThread);
    if (WaitForSingleObject(process.get(), k_install_wait_ms) != WAIT_OBJECT_0) {
        return end(ExitStatus::installer_failed,
                   "The WebView2 Runtime installer did not finish within 20 minutes; it may still be running.");
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    if (code != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "The WebView2 Runtime installer failed (exit code 0x%08lX).",
                      static_cast<unsigned long>(code));
        return end(ExitStatus::installer_failed, text);
    }
    return end(ExitStatus::installed, "The WebView2 Runtime was installed.");
}

ExitStatus provide_runtime(const std::string& address) {
    if (!is_https(address)) {
        return end(ExitStatus::usage,
                   "The WebView2 Runtime was not downloaded: \"" + address + "\" is not an https address.");
    }
    auto folder = PrivateFolder::create();
    if (!folder) return end(ExitStatus::local_failure, "The WebView2 Runtime was not downloaded: " + folder.error());
    const std::wstring program = folder->path() + L"\\" + k_file_name;
    if (auto downloaded = download_to_new_file(address, program); !downloaded) {
        return end(ExitStatus::not_downloaded,
                   "The WebView2 Runtime could not be downloaded from " + address + ": " + downloaded.error());
    }
    // Held open until the installer has ended: while it is, nobody can change or replace the
    // file that was checked.
    const FileHandle file(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return end(ExitStatus::local_failure,
                   "The downloaded WebView2 Runtime installer cannot be read: " + system_error_words(GetLastError()));
    }
    if (const std::string refusal = signature_refusal(read_signature(program, file.get())); !refusal.empty()) {
        return end(ExitStatus::refused, "The downloaded WebView2 Runtime installer was not run: " + refusal + ".");
    }
    return run_installer(program, folder->path());
}

int main_noexcept() noexcept {
    try {
        int count = 0;
        const std::unique_ptr<wchar_t*, decltype(&LocalFree)> arguments(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                        &LocalFree);
        if (!arguments || count != 2) {
            return static_cast<int>(end(ExitStatus::usage, "usage: quorvel-cloud-runtime-setup.exe HTTPS-ADDRESS"));
        }
        return static_cast<int>(provide_runtime(utf8_from_wide(arguments.get()[1])));
    } catch (...) {
        return static_cast<int>(
            end(ExitStatus::local_failure, "The WebView2 Runtime was not installed: out of memory."));
    }
}

}  // namespace
}  // namespace quorvel::runtime_setup

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return quorvel::runtime_setup::main_noexcept();
}

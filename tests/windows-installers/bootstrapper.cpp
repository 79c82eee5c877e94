// A stand-in for the WebView2 Runtime's installer in the installer tests: records its arguments
// to the file named by QUORVEL_RECORD_FILE the way recorder.cpp does ("bootstrapper", then each
// argument, each followed by a NUL byte, and a newline), then the access list of the folder it
// was started from ("folder", its SDDL text, the same way), then whether its own file could be
// opened for writing or renamed while it runs ("own file", "write refused" or "write allowed",
// "rename refused" or "rename allowed"), and ends with the status compiled in
// (-DBOOTSTRAPPER_STATUS=..., 0 without it).
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <string>
#include <utility>

#ifndef BOOTSTRAPPER_STATUS
#define BOOTSTRAPPER_STATUS 0
#endif

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring own_path() {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    return std::wstring(program, length);
}

// What another process could do to this program's file now: {write, rename}, each refused or allowed.
std::pair<std::string, std::string> own_file_changes() {
    const std::wstring program = own_path();
    const HANDLE file =
        CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writable = file != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(file);
    const std::wstring moved = program + L".moved";
    const bool renamed = MoveFileW(program.c_str(), moved.c_str()) != 0;
    if (renamed) MoveFileW(moved.c_str(), program.c_str());
    return {writable ? "write allowed" : "write refused", renamed ? "rename allowed" : "rename refused"};
}

// The access list of the folder holding this program, as SDDL, or what went wrong.
std::string folder_access_list() {
    std::wstring folder = own_path();
    folder.resize(folder.rfind(L'\\'));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        return "unreadable";
    }
    wchar_t* text = nullptr;
    std::string sddl = "unconvertible";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        sddl = utf8(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return sddl;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string entry = "bootstrapper";
    entry += '\0';
    for (int i = 1; i < count; ++i) {
        entry += utf8(arguments[i]);
        entry += '\0';
    }
    entry += '\n';
    entry += "folder";
    entry += '\0';
    entry += folder_access_list();
    entry += '\0';
    entry += '\n';
    const auto [write, rename] = own_file_changes();
    entry += "own file";
    entry += '\0';
    entry += write;
    entry += '\0';
    entry += rename;
    entry += '\0';
    entry += '\n';
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"QUORVEL_RECORD_FILE", path, MAX_PATH) != 0) {
        HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    return static_cast<int>(BOOTSTRAPPER_STATUS);
}

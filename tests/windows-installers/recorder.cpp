// A stand-in for the Windows program in the installer tests. Every start writes
// its version and arguments to the file named by QUORVEL_RECORD_FILE, one entry
// per start: the version, then each argument, each followed by a NUL byte, and the
// entry ended by a newline. UTF-8.
//
//   --stay       keep running like the program does: the single-instance objects
//                and a main window, ended by WM_CLOSE to the main window
//   --stubborn   like --stay, but WM_CLOSE is ignored
//   --linger     no windows; ends six seconds later, like the program that has just
//                handed off to an installer
//
// The version is compiled in: -DRECORDER_VERSION=L"0.2.0".
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

constexpr wchar_t k_identifier[] = L"com.larkspan.quorvel.cloud";

enum class Close { accept, ignore };
Close g_close = Close::accept;

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

void append_record(const std::string& entry) {
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"QUORVEL_RECORD_FILE", path, MAX_PATH) == 0) return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            if (g_close == Close::ignore) return 0;
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

HWND create_window(const std::wstring& class_name, const wchar_t* title, WNDPROC procedure, DWORD style) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name.c_str();
    RegisterClassExW(&window_class);
    return CreateWindowExW(0, class_name.c_str(), title, style, 0, 0, 200, 100, nullptr, nullptr,
                           window_class.hInstance, nullptr);
}

int stay() {
    const std::wstring id = k_identifier;
    HANDLE mutex = CreateMutexW(nullptr, TRUE, (id + L"-sim").c_str());
    create_window(id + L"-sic", (id + L"-siw").c_str(), DefWindowProcW, WS_POPUP);
    create_window(L"QuorvelRecorderMain", L"Quorvel Cloud", main_window_proc, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    append_record("running\n");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    append_record("closed\n");
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string entry = utf8(RECORDER_VERSION);
    entry += '\0';
    bool stays = false;
    bool lingers = false;
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = arguments[i];
        if (argument == L"--stay") stays = true;
        if (argument == L"--linger") lingers = true;
        if (argument == L"--stubborn") {
            stays = true;
            g_close = Close::ignore;
        }
        entry += utf8(arguments[i]);
        entry += '\0';
    }
    entry += '\n';
    append_record(entry);
    LocalFree(arguments);
    if (lingers) {
        append_record("lingering\n");
        Sleep(6000);
        append_record("ended\n");
    }
    return stays ? stay() : 0;
}

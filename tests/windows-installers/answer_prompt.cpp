// Answers a task dialog of another process as a user would: waits up to SECONDS for a
// top-level window titled TITLE, prints the texts of its controls (one per line), then presses
// the button BUTTON_ID with TDM_CLICK_BUTTON. BUTTON_ID 0 only looks.
//
//   answer_prompt.exe TITLE BUTTON_ID SECONDS
//
// Exit status: 0 found (and pressed), 1 no such window in time, 2 bad arguments.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK match_title(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    wchar_t title[256];
    if (GetWindowTextW(window, title, 256) > 0 && std::wcscmp(title, search.title) == 0 && IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK print_text(HWND window, LPARAM) {
    wchar_t text[1024];
    if (GetWindowTextW(window, text, 1024) > 0 && IsWindowVisible(window)) {
        char utf8[4096];
        const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
        if (length > 0) std::printf("%s\n", utf8);
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const int button = _wtoi(argv[2]);
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(_wtoi(argv[3])) * 1000;
    Search search{argv[1], nullptr};
    for (;;) {
        EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || static_cast<LONG>(GetTickCount() - deadline) >= 0) break;
        Sleep(100);
    }
    if (search.found == nullptr) return 1;
    EnumChildWindows(search.found, print_text, 0);
    std::fflush(stdout);
    if (button != 0) SendMessageW(search.found, TDM_CLICK_BUTTON, static_cast<WPARAM>(button), 0);
    return 0;
}

// Starts a file the way the updater hands off to an installer: the shell's "open" action,
// no working directory, shown normally. The file and the parameter text come from the
// environment (QUORVEL_OPEN_FILE, QUORVEL_OPEN_PARAMETERS) so that they reach the shell
// exactly as given. Waits for the started process and ends with its exit status.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "environment.h"

int main() {
    const std::wstring file = environment(L"QUORVEL_OPEN_FILE");
    const std::wstring parameters = environment(L"QUORVEL_OPEN_PARAMETERS");
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || !info.hProcess) return 120;
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 121;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hProcess);
    return static_cast<int>(status);
}

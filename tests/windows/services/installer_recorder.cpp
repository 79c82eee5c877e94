// Stands in for an installer or msiexec: writes its own path and the parameters it was given
// (its command line after the program) to the file named by QUORVEL_TEST_RECORD, as UTF-16.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t record[MAX_PATH];
    if (GetEnvironmentVariableW(L"QUORVEL_TEST_RECORD", record, MAX_PATH) == 0) return 2;
    wchar_t self[MAX_PATH];
    const DWORD self_length = GetModuleFileNameW(nullptr, self, MAX_PATH);

    const std::wstring line = GetCommandLineW();
    std::size_t end = 0;
    if (!line.empty() && line[0] == L'"') {
        end = line.find(L'"', 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        end = line.find(L' ');
        if (end == std::wstring::npos) end = line.size();
    }
    while (end < line.size() && line[end] == L' ') ++end;
    const std::wstring text = std::wstring(self, self_length) + L"\n" + line.substr(end);

    const HANDLE file = CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return 0;
}

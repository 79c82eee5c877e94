/*
 * Helpers shared by the Windows service tests: a fresh temporary folder for each test process, a
 * poll for a titled top-level window of this process, a window's text, the running test program's
 * folder, and a file's raw bytes.
 */
#include "windows_test_support.h"

#include <fstream>
#include <iterator>

namespace quorvel::testing {
namespace {

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

// EnumWindows callback: skips windows of other processes or with another title, and windows
// without child controls yet; FALSE stops the enumeration at the first match.
BOOL CALLBACK match(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || window_text(window) != search->title) return TRUE;
    if (GetWindow(window, GW_CHILD) == nullptr) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

TestFolder::TestFolder(const std::wstring& name) {
    // The process id in the folder name keeps test processes that run at the same time apart.
    const auto base = std::filesystem::temp_directory_path() / ("quorvel-test-" + std::to_string(GetCurrentProcessId()));
    m_path = base / name;
    // Clears whatever an earlier run of the same process id left behind.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TestFolder::~TestFolder() {
    // The error_code overloads report failures instead of throwing, so the destructor cannot
    // throw.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
    // Fails quietly while other test folders of this process still exist.
    std::filesystem::remove(m_path.parent_path(), ignored);  // only once empty
}

HWND wait_for_window(const std::wstring& title) {
    Search search{title};
    wait_until([&] {
        EnumWindows(match, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

std::wstring window_text(HWND window) {
    // One more character than the text's length leaves room for the terminator; the string is then
    // cut to the count actually copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::filesystem::path test_program_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quorvel::testing

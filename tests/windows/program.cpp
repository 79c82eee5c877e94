/*
 * Starts the built programs from a test and watches them. Build paths become Windows paths on
 * drive Z, arguments are quoted for the system's command-line parser, and a folder can be put
 * first on PATH. Program owns the process handle from start and terminates a still-running process
 * when destroyed. It finds the process's top-level windows by process id and class name through
 * EnumWindows. Each wait here polls through wait_until, which pumps this thread's messages between
 * checks. The window-state helpers locate, read and delete the program's state file.
 */
#include "program.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace quorvel::win32::testing {
namespace {

// The build hands over the programs' places as Unix paths; Wine shows the Unix root as drive Z.
std::wstring windows_path(const char* unix_path) {
    // Each byte is widened on its own, so "/a/b" becomes "Z:\a\b".
    std::wstring path = L"Z:";
    for (const char* c = unix_path; *c != '\0'; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

struct WindowSearch {
    DWORD process;
    const wchar_t* window_class;
    HWND found;
};

// Returning TRUE lets EnumWindows go on, and FALSE stops it. The result is therefore the first
// window in enumeration order whose process id and exact class name both match.
BOOL CALLBACK match_window(HWND window, LPARAM data) noexcept {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t name[256]{};
    ::GetClassNameW(window, name, 256);
    if (process != search->process || std::wstring_view(name) != search->window_class) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

// The four build-supplied macros hold Unix paths, converted on each call.
std::wstring program_path() { return windows_path(QUORVEL_PROGRAM); }
std::wstring fake_web_view_program_path() { return windows_path(QUORVEL_FAKE_WEB_VIEW_PROGRAM); }
std::wstring standin_loader_path() { return windows_path(QUORVEL_STANDIN_LOADER); }
std::wstring recorder_path() { return windows_path(QUORVEL_RECORDER); }

std::wstring quote_argument(const std::wstring& argument) {
    // The inverse of CommandLineToArgvW: backslashes double only before a quote or the end.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// This process's environment with `first` put at the front of PATH, as a block for CreateProcessW.
std::wstring environment_with_path_first(const std::wstring& first) {
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    bool found = false;
    // The environment block is a run of null-terminated strings ended by an empty one, so each
    // step skips one string and its terminator.
    for (const wchar_t* each = strings; *each != L'\0'; each += ::wcslen(each) + 1) {
        std::wstring entry(each);
        // Only the first five characters are compared, ordinally and ignoring case, so "Path="
        // matches as well.
        if (::CompareStringOrdinal(entry.c_str(), 5, L"PATH=", 5, TRUE) == CSTR_EQUAL) {
            // The old value follows after a semicolon, so the new folder is searched first.
            entry = L"PATH=" + first + L";" + entry.substr(5);
            found = true;
        }
        block += entry;
        block += L'\0';
    }
    ::FreeEnvironmentStringsW(strings);
    // Without any PATH entry, a new one holds just the given folder.
    if (!found) block += L"PATH=" + first + L'\0';
    // The extra null ends the block; each entry already carries its own.
    return block + L'\0';
}

// CreateProcessW may write into the command line, so a modifiable copy is passed. If creation
// fails, the Program has no process handle and id 0, and wait then answers nullopt.
Program Program::start(const std::wstring& path, const std::vector<std::wstring>& arguments, const Launch& launch) {
    std::wstring command_line = quote_argument(path);
    for (const auto& argument : arguments) command_line += L" " + quote_argument(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    UniqueHandle error_file;
    if (!launch.error_file.empty()) {
        // The handle is made inheritable, and inheritance is asked of CreateProcessW only when
        // this file exists, so the child can write its standard error there.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        error_file.reset(::CreateFileW(launch.error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = error_file.get();
    }
    std::wstring environment;
    // An empty block passes nullptr, so the child inherits this process's environment. A built
    // block is wide and so needs CREATE_UNICODE_ENVIRONMENT.
    if (!launch.path_first.empty()) environment = environment_with_path_first(launch.path_first);
    PROCESS_INFORMATION created{};
    Program program;
    if (::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, error_file ? TRUE : FALSE,
                         environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT, environment.empty() ? nullptr : environment.data(),
                         launch.working_folder.empty() ? nullptr : launch.working_folder.c_str(), &startup, &created)) {
        ::CloseHandle(created.hThread);
        // Only the process handle is kept; the thread handle is closed at once above.
        program.m_process.reset(created.hProcess);
        program.m_id = created.dwProcessId;
    }
    return program;
}

Program::~Program() { terminate(); }

void Program::terminate() {
    // A zero-timeout wait only tests whether the process still runs. After the kill, up to 5
    // seconds are allowed for it to be gone before the caller goes on, for example to read files
    // it wrote.
    if (m_process && ::WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(m_process.get(), 9);
        ::WaitForSingleObject(m_process.get(), 5000);
    }
}

std::optional<DWORD> Program::wait(std::chrono::milliseconds limit) {
    if (!m_process) return std::nullopt;
    // Yields nullopt when there is no process, when it has not ended within the limit, or when the
    // exit code cannot be read.
    const bool ended = wait_until([&] { return ::WaitForSingleObject(m_process.get(), 0) == WAIT_OBJECT_0; }, limit);
    DWORD status = 0;
    if (!ended || !::GetExitCodeProcess(m_process.get(), &status)) return std::nullopt;
    return status;
}

HWND Program::find_window(const wchar_t* window_class) const {
    WindowSearch search{m_id, window_class, nullptr};
    ::EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Program::wait_for_window(const wchar_t* window_class, std::chrono::milliseconds limit) const {
    HWND found = nullptr;
    // The lambda keeps its last lookup in found, so a timeout leaves nullptr.
    wait_until([&] { return (found = find_window(window_class)) != nullptr; }, limit);
    return found;
}

HWND Program::wait_for_visible_window(const wchar_t* window_class, std::chrono::milliseconds limit) const {
    HWND found = nullptr;
    wait_until([&] { return (found = find_window(window_class)) != nullptr && ::IsWindowVisible(found); }, limit);
    return found;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is tested before the deadline, so one that already holds returns true even
        // with a zero limit.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MSG message{};
        // Dispatching this thread's messages keeps any windows it owns answering while the test
        // waits, and 10 ms pass between rounds.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::wstring window_text(HWND window) {
    // Text longer than 1023 characters comes back cut short.
    wchar_t text[1024]{};
    ::GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring window_state_path() {
    wchar_t* roaming = nullptr;
    ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
    // The file sits in a folder named by the program's identifier inside roaming application data.
    std::wstring path = std::wstring(roaming) + L"\\" + k_identifier + L"\\.window-state.json";
    ::CoTaskMemFree(roaming);
    return path;
}

std::string read_file(const std::wstring& path) {
    // Binary mode returns the bytes unchanged, and a file that cannot be opened reads as an empty
    // string.
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A missing file is not an error here; the result of DeleteFileW is ignored.
void remove_window_state() { ::DeleteFileW(window_state_path().c_str()); }

}  // namespace quorvel::win32::testing

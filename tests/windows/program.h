#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/unique_handle.h"

namespace quorvel::win32::testing {

using namespace std::chrono_literals;

inline constexpr const wchar_t* k_identifier = L"com.larkspan.quorvel.cloud";
inline constexpr const wchar_t* k_main_class = L"QuorvelWindow";
inline constexpr const wchar_t* k_title = L"Quorvel Cloud";

// The built programs, as Windows paths.
std::wstring program_path();
std::wstring fake_web_view_program_path();
// The stand-in web view runtime: a WebView2Loader.dll of the tests' own.
std::wstring standin_loader_path();
// Records its command line to the file named by QUORVEL_TEST_RECORD.
std::wstring recorder_path();

// Where a program runs, beyond its command line.
struct Launch {
    std::wstring working_folder;  // empty: this process's
    std::wstring path_first;      // a folder put first on PATH
    std::wstring error_file;      // standard error is written there
};

// One run of a program; ended (killed) when it goes, if it has not ended by itself.
class Program {
public:
    // `arguments` are quoted as the system's command-line parser reads them back.
    static Program start(const std::wstring& path, const std::vector<std::wstring>& arguments = {},
                         const Launch& launch = {});
    ~Program();
    Program(Program&&) = default;

    DWORD id() const { return m_id; }
    // Ends the process at once, as the system does (a no-op once it has ended).
    void terminate();
    // The exit status once it ended within `limit`.
    std::optional<DWORD> wait(std::chrono::milliseconds limit);
    // A top-level window of this process with that class, once one exists within `limit`.
    HWND wait_for_window(const wchar_t* window_class, std::chrono::milliseconds limit) const;
    // The same, once it is also on the screen.
    HWND wait_for_visible_window(const wchar_t* window_class, std::chrono::milliseconds limit) const;
    HWND find_window(const wchar_t* window_class) const;

private:
    Program() = default;
    UniqueHandle m_process;
    DWORD m_id = 0;
};

// Waits, pumping this thread's messages, until `done` holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

std::wstring quote_argument(const std::wstring& argument);
std::wstring window_text(HWND window);

// The program's window-state file in this prefix's roaming application data.
std::wstring window_state_path();
std::string read_file(const std::wstring& path);
void remove_window_state();

}  // namespace quorvel::win32::testing

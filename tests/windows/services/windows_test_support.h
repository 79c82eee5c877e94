#pragma once
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace quorvel::testing {

// Polls `done` until it holds or `limit` passes; a loaded machine gets the whole limit.
template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A fresh folder in the user's temporary folder (never in Desktop, Documents or Downloads,
// which a test prefix links to the real home), removed with what it holds.
class TestFolder {
public:
    explicit TestFolder(const std::wstring& name);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A top-level window of this process with this title, once it has child controls.
HWND wait_for_window(const std::wstring& title);

std::wstring window_text(HWND window);

// The folder of the running test program, where the helper programs are built too.
std::filesystem::path test_program_folder();

std::string read_bytes(const std::filesystem::path& file);

}  // namespace quorvel::testing

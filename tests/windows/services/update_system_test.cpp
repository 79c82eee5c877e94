// The update road's ties to the system: the program's own path and the standard error stream.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "update/system.h"

namespace quorvel::update {
namespace {

TEST(UpdateSystem, KnowsTheProgramsOwnPath) {
    const auto path = current_executable_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "windows_services_tests.exe");
}

class StandardError {
public:
    explicit StandardError(HANDLE stream) : m_saved(GetStdHandle(STD_ERROR_HANDLE)) { SetStdHandle(STD_ERROR_HANDLE, stream); }
    ~StandardError() { SetStdHandle(STD_ERROR_HANDLE, m_saved); }

private:
    HANDLE m_saved;
};

std::string read_some(HANDLE pipe) {
    char buffer[8192];
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &read, nullptr)) return {};
    return std::string(buffer, read);
}

TEST(UpdateSystem, StderrWriterWritesWholeLinesAndNeverWaitsForAStuckReader) {
    HANDLE reader = nullptr, writer = nullptr;
    ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 4096));
    StderrLineWriter lines;
    {
        const StandardError redirected(writer);
        lines.write_line("update check failed: no network");
        EXPECT_EQ(read_some(reader), "update check failed: no network\n");

        // Nobody reads now: the pipe fills, and the writer still returns at once.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) lines.write_line(std::string(1000, 'x'));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    {
        const StandardError absent(nullptr);
        lines.write_line("dropped");  // no stream: nothing happens
    }
    // The stuck write ends with a broken pipe. The write end stays open: lines still queued
    // for it must not reach whatever file a reused handle value would name.
    CloseHandle(reader);
}

}  // namespace
}  // namespace quorvel::update

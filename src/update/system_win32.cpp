#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "update/shell_system.h"
#include "update/system.h"

namespace quorvel::update {
namespace {

constexpr DWORD k_max_path = 32768;  // the longest path the system accepts, in UTF-16 units
constexpr std::size_t k_max_line = 4096;
constexpr std::size_t k_max_waiting_lines = 64;
constexpr auto k_grace = std::chrono::milliseconds(100);

void write_whole(HANDLE stream, const std::string& text) {
    DWORD written = 0;
    WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Pipes give no way to ask whether a write would block, so lines for a pipe are written by a
// thread of their own. A caller waits a moment for its line (so that a line written just
// before the process ends is not lost), but not for a reader that has stopped reading: once
// a write has stalled, lines are queued without waiting, and dropped when the queue is full.
class PipeWriter {
public:
    void write(HANDLE stream, std::string line) {
        std::unique_lock lock(m_mutex);
        if (m_waiting.size() >= k_max_waiting_lines) return;
        if (!m_running && !start()) return;
        m_waiting.push_back({stream, std::move(line)});
        const std::uint64_t ticket = m_queued += 1;
        m_wake.notify_one();
        if (m_stalled) return;
        if (!m_done.wait_for(lock, k_grace, [&] { return m_written >= ticket; })) m_stalled = true;
    }

private:
    struct Line {
        HANDLE stream;
        std::string text;
    };

    bool start() {
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        m_running = true;
        return true;
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_waiting.empty(); });
            const Line line = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            write_whole(line.stream, line.text);
            lock.lock();
            m_written += 1;
            m_stalled = false;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Line> m_waiting;
    std::uint64_t m_queued = 0, m_written = 0;
    bool m_running = false, m_stalled = false;
};

}  // namespace

UpdateResult<std::filesystem::path> current_executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return update_fail(UpdateErrorKind::io, system_error_text(static_cast<long>(GetLastError())));
        }
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        if (path.size() >= k_max_path) return update_fail(UpdateErrorKind::io, "the program's path is too long");
        path.resize(path.size() * 2);
    }
}

void StderrLineWriter::write_line(std::string_view line) noexcept {
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;  // a windowed program usually has none
    try {
        std::string text(line.substr(0, k_max_line - 1));
        text += '\n';
        const DWORD type = GetFileType(stream);
        if (type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR) {
            write_whole(stream, text);
            return;
        }
        static PipeWriter* const writer = new PipeWriter;  // never destroyed: its thread may outlive main
        writer->write(stream, std::move(text));
    } catch (...) {
        // Out of memory: the line is dropped.
    }
}

}  // namespace quorvel::update

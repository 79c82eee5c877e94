#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel {

// Runs jobs one at a time, in the order they were posted, on a thread of its own, so that
// work that may wait (on a disk, say) keeps its order and never holds up the caller.
class SerialWorker {
public:
    SerialWorker() = default;
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    // Runs what was already posted, then ends the thread.
    ~SerialWorker();

    // From any thread. Should no thread be available, the job runs on the caller's.
    void post(std::function<void()> job);

private:
    void run() noexcept;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace quorvel

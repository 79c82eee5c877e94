#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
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
    // Runs what was already posted, then ends the thread; jobs not yet due are dropped.
    ~SerialWorker();

    // From any thread. Should no thread be available, the job runs on the caller's.
    void post(std::function<void()> job);
    // Like post, once `delay` has passed (a clean-up of something left behind, say).
    void post_after(std::chrono::milliseconds delay, std::function<void()> job);

private:
    bool start_thread() noexcept;  // with m_mutex held
    void run() noexcept;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_later;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace quorvel

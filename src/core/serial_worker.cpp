#include "core/serial_worker.h"

#include <system_error>

namespace quorvel {

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::unique_lock lock(m_mutex);
        if (!start_thread()) {
            lock.unlock();
            job();
            return;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialWorker::post_after(std::chrono::milliseconds delay, std::function<void()> job) {
    {
        const std::lock_guard lock(m_mutex);
        // Without a thread there is nothing to run it later: what it would clean up stays until the end.
        if (!start_thread()) return;
        m_later.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
    }
    m_wake.notify_one();
}

bool SerialWorker::start_thread() noexcept {
    if (m_thread.joinable()) return true;
    try {
        m_thread = std::thread([this] { run(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void SerialWorker::run() noexcept {
    std::unique_lock lock(m_mutex);
    while (true) {
        if (m_jobs.empty() && !m_stopping) {
            // Any post wakes it, so a job posted for sooner than the first one waiting is seen.
            if (m_later.empty()) {
                m_wake.wait(lock);
            } else {
                m_wake.wait_until(lock, m_later.begin()->first);
            }
        }
        if (m_jobs.empty() && m_stopping) return;
        const auto now = std::chrono::steady_clock::now();
        while (!m_later.empty() && m_later.begin()->first <= now) {
            m_jobs.push_back(std::move(m_later.begin()->second));
            m_later.erase(m_later.begin());
        }
        if (m_jobs.empty()) continue;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job that ran out of memory answers nothing; the jobs after it still run.
        }
        lock.lock();
    }
}

}  // namespace quorvel

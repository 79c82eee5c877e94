#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/error.h"
#include "platform/win32/unique_handle.h"

namespace quorvel::win32 {

// The thread that runs the message loop, and the one way other threads reach it: work is queued
// and a message-only window is woken to run it between the loop's other messages.
class MainThread {
public:
    // On the thread that will run the loop.
    static Result<std::unique_ptr<MainThread>> create();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // Callable from any thread. Work posted after the loop ended is dropped.
    void post(std::function<void()> work);
    // Pumps messages until quit() is called on the main thread.
    void run();
    void quit();

    bool is_current() const { return ::GetCurrentThreadId() == m_thread; }

private:
    MainThread() = default;
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    void run_posted();

    DWORD m_thread = ::GetCurrentThreadId();
    UniqueWindow m_window;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_wake_pending = false;
};

// The one main thread of the process, for the assertions of code that must run on it.
bool on_main_thread();

}  // namespace quorvel::win32

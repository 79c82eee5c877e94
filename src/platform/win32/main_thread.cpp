/*
 * Lets any thread run work on the thread that created the MainThread. post queues the work under a
 * mutex and posts one wake message to a message-only window, unless a wake is already pending. The
 * window procedure runs inside run's message loop. It swaps out the whole queue and runs that
 * batch with the lock released, so work may post further work.
 */
#include "platform/win32/main_thread.h"

#include <atomic>

namespace quorvel::win32 {
namespace {

constexpr const wchar_t* k_class = L"QuorvelMainThread";
constexpr UINT k_wake = WM_APP + 1;

std::atomic<DWORD> g_main_thread{0};

}  // namespace

bool on_main_thread() { return ::GetCurrentThreadId() == g_main_thread.load(); }

Result<std::unique_ptr<MainThread>> MainThread::create() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = k_class;
    // A class already registered by an earlier create counts as success.
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail(ErrorKind::platform, "cannot register the main thread's window class");
    }
    std::unique_ptr<MainThread> self(new MainThread());
    self->m_window.reset(::CreateWindowExW(0, k_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           window_class.hInstance, self.get()));
    if (!self->m_window) return fail(ErrorKind::platform, "cannot create the main thread's message window");
    // on_main_thread compares against this id, which is recorded only once the window exists.
    g_main_thread = self->m_thread;
    return self;
}

MainThread::~MainThread() {
    m_window.reset();
    const std::scoped_lock lock(m_mutex);
    m_queue.clear();
}

void MainThread::post(std::function<void()> work) {
    const std::scoped_lock lock(m_mutex);
    m_queue.push_back(std::move(work));
    if (m_wake_pending) return;
    // If posting fails, the flag stays false, so the next post tries to wake the window again; the
    // work stays queued.
    m_wake_pending = ::PostMessageW(m_window.get(), k_wake, 0, 0) != FALSE;
}

void MainThread::run_posted() {
    std::deque<std::function<void()>> batch;
    {
        const std::scoped_lock lock(m_mutex);
        // Because the flag is cleared under the lock, any later post sends a fresh wake for work
        // that is not in this batch.
        batch.swap(m_queue);
        m_wake_pending = false;
    }
    for (auto& work : batch) work();
}

void MainThread::run() {
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void MainThread::quit() { ::PostQuitMessage(0); }

LRESULT CALLBACK MainThread::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == k_wake) {
        if (auto* self = reinterpret_cast<MainThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) self->run_posted();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quorvel::win32

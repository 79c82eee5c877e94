// The toasts' own thread: it joins the multi-threaded apartment, shows toasts in the order
// they came, and never makes the main thread wait.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/win32/com.h"
#include "platform/win32/desktop_notifier.h"
#include "platform/win32/system_toasts.h"
#include "platform/win32/toast_xml.h"

namespace quorvel::win32 {
namespace {

// Bounds for a page that shows toasts faster than the system takes them.
constexpr std::size_t k_max_waiting = 256;

struct Waiting {
    std::wstring xml;
    DesktopNotifier::OnAction on_action;
};

ToastListener listener_for(DesktopNotifier::OnAction on_action) {
    if (!on_action) return {};
    auto* kept = new (std::nothrow) DesktopNotifier::OnAction(std::move(on_action));
    if (kept == nullptr) return {};
    return ToastListener{
        kept,
        [](void* context, const wchar_t* arguments, std::uint32_t length) noexcept {
            try {
                (*static_cast<DesktopNotifier::OnAction*>(context))(toast_action(std::wstring_view(arguments, length)));
            } catch (...) {
                // The page is not told about its toasts' failures.
            }
        },
        [](void* context) noexcept { delete static_cast<DesktopNotifier::OnAction*>(context); }};
}

// Shared with the thread, which outlives the notifier when the system holds it up.
struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Waiting> waiting;
    bool closed = false;
    bool running = false;
};

void run(const std::shared_ptr<Queue>& queue, const std::wstring& application_id) {
    const ComApartment apartment(COINIT_MULTITHREADED);
    SystemToasts* toasts = nullptr;
    for (;;) {
        Waiting next;
        {
            std::unique_lock lock(queue->mutex);
            queue->changed.wait(lock, [&] { return queue->closed || !queue->waiting.empty(); });
            if (queue->closed) break;
            next = std::move(queue->waiting.front());
            queue->waiting.pop_front();
        }
        // A system without toasts may gain them (a class registered later): asked again each time.
        if (toasts == nullptr && apartment.joined()) toasts = open_system_toasts(application_id.c_str());
        const ToastListener listener = listener_for(std::move(next.on_action));
        if (toasts != nullptr) {
            show_system_toast(toasts, next.xml.c_str(), listener);  // a refusal is not reported
        } else if (listener.release != nullptr) {
            listener.release(listener.context);
        }
    }
    close_system_toasts(toasts);
}

class ToastNotifier final : public DesktopNotifier {
public:
    explicit ToastNotifier(std::wstring application_id) : m_application_id(std::move(application_id)) {}
    ToastNotifier(const ToastNotifier&) = delete;
    ToastNotifier& operator=(const ToastNotifier&) = delete;
    ~ToastNotifier() override {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->closed = true;
        m_queue->changed.notify_all();
    }

    void show(Toast toast, OnAction on_action) override {
        std::wstring xml = toast_xml(toast);
        const std::lock_guard lock(m_queue->mutex);
        if (m_queue->waiting.size() >= k_max_waiting) return;
        if (!m_queue->running) {
            try {
                std::thread([queue = m_queue, id = m_application_id] { run(queue, id); }).detach();
            } catch (const std::system_error&) {
                return;  // no thread: the toast is not shown, and the page has had its answer
            }
            m_queue->running = true;
        }
        m_queue->waiting.push_back({std::move(xml), std::move(on_action)});
        m_queue->changed.notify_one();
    }

private:
    std::wstring m_application_id;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(std::wstring application_id) {
    return std::make_unique<ToastNotifier>(std::move(application_id));
}

}  // namespace quorvel::win32

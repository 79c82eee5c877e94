/*
 * Decides whether this launch is the first instance, and carries a later launch's payload to that
 * first instance. acquire records the class and title and creates the named mutex with a request
 * to own it. A later launch calls look to find the first instance's window and send to copy one
 * payload to it. The first instance calls serve to create that window, which passes each hand-off
 * message to the receiver until release undoes the setup.
 */
#include "platform/win32/instance_channel.h"

#include "platform/win32/launch_payload.h"
#include "platform/win32/wide_text.h"
#include "shell/handoff.h"

namespace quorvel::win32 {
namespace {

constexpr LRESULT k_handled = 1;

}  // namespace

Result<InstanceRole> MessageWindowInstanceChannel::acquire(const InstanceNames& names) {
    m_class = to_wide(names.window_class);
    m_title = to_wide(names.window_title);
    m_mutex.reset(::CreateMutexW(nullptr, TRUE, to_wide(names.mutex).c_str()));
    // CreateMutexW also returns a handle to a mutex that already exists, setting
    // ERROR_ALREADY_EXISTS and ignoring the ownership request; in that case the handle is closed.
    if (m_mutex && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Not ours to keep: should the holder end before we reach it, a later acquire takes its place.
        m_mutex.reset();
        return InstanceRole::later;
    }
    // A mutex that cannot be made at all leaves this launch the first one, receiver and all.
    return InstanceRole::first;
}

bool MessageWindowInstanceChannel::look() {
    m_peer = ::FindWindowW(m_class.c_str(), m_title.c_str());
    return m_peer != nullptr;
}

void MessageWindowInstanceChannel::send(std::uint64_t kind, std::string_view payload, std::chrono::milliseconds limit) {
    if (m_peer == nullptr) return;
    DWORD process = 0;
    ::GetWindowThreadProcessId(m_peer, &process);
    // Allows the first instance's process to bring its own window to the foreground when it
    // handles the payload.
    if (process != 0) ::AllowSetForegroundWindow(process);
    COPYDATASTRUCT message{};
    message.dwData = static_cast<ULONG_PTR>(kind);
    message.cbData = static_cast<DWORD>(payload.size());
    message.lpData = const_cast<char*>(payload.data());
    ::SendMessageTimeoutW(m_peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message), SMTO_NORMAL,
                          static_cast<UINT>(limit.count()), nullptr);
    // One send per look: the peer is cleared, so a send without a fresh look does nothing.
    m_peer = nullptr;
}

std::string MessageWindowInstanceChannel::launch_payload() const { return win32::launch_payload(); }

Result<void> MessageWindowInstanceChannel::serve(std::function<void(std::uint64_t, std::string_view)> receive) {
    m_receive = std::move(receive);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = m_class.c_str();
    if (::RegisterClassExW(&window_class) == 0) return fail(ErrorKind::platform, "cannot register the instance window class");
    m_class_registered = true;
    // this is passed as the creation parameter, and WM_CREATE stores it for WM_COPYDATA to read
    // back.
    m_window = ::CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                 m_class.c_str(), m_title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, instance, this);
    if (m_window == nullptr) {
        release();
        return fail(ErrorKind::platform, "cannot create the instance message window");
    }
    ::SetWindowLongPtrW(m_window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    return {};
}

void MessageWindowInstanceChannel::release() {
    if (m_window != nullptr) ::DestroyWindow(std::exchange(m_window, nullptr));
    if (m_class_registered) {
        ::UnregisterClassW(m_class.c_str(), ::GetModuleHandleW(nullptr));
        m_class_registered = false;
    }
    // Gives up the ownership taken by the initial-owner request before the handle closes.
    if (m_mutex) ::ReleaseMutex(m_mutex.get());
    m_mutex.reset();
    m_receive = nullptr;
}

LRESULT CALLBACK MessageWindowInstanceChannel::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                                LPARAM lparam) noexcept {
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case WM_DESTROY:
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return 0;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        auto* self = reinterpret_cast<MessageWindowInstanceChannel*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // Messages that arrive without data, or before serve or after release, are still answered
        // as handled.
        if (data == nullptr || self == nullptr || !self->m_receive) return k_handled;
        const std::uint64_t kind = data->dwData;
        // Only the two hand-off kinds reach the receiver; any other kind is acknowledged and
        // dropped.
        if (kind != k_handoff_kind && kind != k_legacy_handoff_kind) return k_handled;
        const std::string_view payload = data->lpData == nullptr
                                             ? std::string_view{}
                                             : std::string_view(static_cast<const char*>(data->lpData), data->cbData);
        self->m_receive(kind, payload);
        return k_handled;
    }
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace quorvel::win32

// The window's placement and state in physical pixels: the program is aware of each monitor's
// scale, so the system's coordinates are physical already. The position is the outer window's
// (GetWindowRect), the size the client area's.
#include "platform/win32/win32_window.h"

namespace quorvel::win32 {
namespace {

// The error every placement call returns once m_window is null, that is, after WM_NCDESTROY.
Unexpected<Error> gone() { return fail(ErrorKind::platform, "the window no longer exists"); }

// The styles set_decorated adds or removes together; is_decorated looks only at WS_CAPTION.
constexpr LONG_PTR k_frame_styles = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Adds each monitor's full area, taskbar included, as position and size. A monitor whose
// information cannot be read is skipped, and returning TRUE keeps the enumeration going.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) noexcept {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(monitor, &info)) {
        const RECT& area = info.rcMonitor;
        reinterpret_cast<std::vector<MonitorArea>*>(list)->push_back(
            {{area.left, area.top},
             {static_cast<std::uint32_t>(area.right - area.left), static_cast<std::uint32_t>(area.bottom - area.top)}});
    }
    return TRUE;
}

}  // namespace

Result<PhysicalPosition> Win32WebWindow::outer_position() const {
    RECT outer{};
    if (m_window == nullptr || !::GetWindowRect(m_window, &outer)) return gone();
    return PhysicalPosition{outer.left, outer.top};
}

Result<PhysicalSize> Win32WebWindow::inner_size() const {
    RECT client{};
    if (m_window == nullptr || !::GetClientRect(m_window, &client)) return gone();
    // The client rectangle starts at 0,0, so right and bottom are the width and height.
    return PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
}

Result<bool> Win32WebWindow::is_maximized() const {
    if (m_window == nullptr) return gone();
    return ::IsZoomed(m_window) != FALSE;
}

Result<bool> Win32WebWindow::is_minimized() const {
    if (m_window == nullptr) return gone();
    return ::IsIconic(m_window) != FALSE;
}

Result<bool> Win32WebWindow::is_fullscreen() const {
    if (m_window == nullptr) return gone();
    // Full screen means a windowed placement has been saved; nothing else is checked.
    return m_windowed.has_value();
}

Result<bool> Win32WebWindow::is_decorated() const {
    if (m_window == nullptr) return gone();
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, and both must be set.
    return (::GetWindowLongPtrW(m_window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

Result<bool> Win32WebWindow::is_visible() const {
    if (m_window == nullptr) return gone();
    return ::IsWindowVisible(m_window) != FALSE;
}

Result<std::vector<MonitorArea>> Win32WebWindow::monitors() const {
    if (m_window == nullptr) return gone();
    std::vector<MonitorArea> areas;
    ::EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

Result<void> Win32WebWindow::set_decorated(bool decorated) {
    if (m_window == nullptr) return gone();
    const LONG_PTR style = ::GetWindowLongPtrW(m_window, GWL_STYLE);
    ::SetWindowLongPtrW(m_window, GWL_STYLE, decorated ? style | k_frame_styles : style & ~k_frame_styles);
    ::SetWindowPos(m_window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return {};
}

Result<void> Win32WebWindow::set_outer_position(PhysicalPosition position) {
    if (m_window == nullptr) return gone();
    if (!::SetWindowPos(m_window, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return fail(ErrorKind::platform, "cannot move the window");
    }
    return {};
}

Result<void> Win32WebWindow::set_inner_size(PhysicalSize size) {
    if (m_window == nullptr) return gone();
    // The frame is added for the current styles and DPI, so the client area comes out at exactly
    // the requested size.
    const RECT outer = outer_for_client(static_cast<LONG>(size.width), static_cast<LONG>(size.height));
    if (!::SetWindowPos(m_window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return fail(ErrorKind::platform, "cannot resize the window");
    }
    return {};
}

Result<void> Win32WebWindow::maximize() {
    if (m_window == nullptr) return gone();
    ::ShowWindow(m_window, SW_MAXIMIZE);
    return {};
}

Result<void> Win32WebWindow::set_fullscreen(bool fullscreen) {
    if (m_window == nullptr) return gone();
    // Asking for the state the window is already in does nothing. Because of this check,
    // m_windowed is always set when leaving full screen below.
    if (fullscreen == m_windowed.has_value()) return {};
    if (!fullscreen) {
        ::SetWindowLongPtrW(m_window, GWL_STYLE, m_windowed->style);
        ::SetWindowPlacement(m_window, &m_windowed->placement);
        ::SetWindowPos(m_window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        m_windowed.reset();
        return {};
    }
    Windowed windowed{::GetWindowLongPtrW(m_window, GWL_STYLE), {}};
    windowed.placement.length = sizeof windowed.placement;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If either read fails, nothing has been changed yet and the window stays as it was.
    if (!::GetWindowPlacement(m_window, &windowed.placement) ||
        !::GetMonitorInfoW(::MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return fail(ErrorKind::platform, "cannot make the window full-screen");
    }
    m_windowed = windowed;
    ::SetWindowLongPtrW(m_window, GWL_STYLE, windowed.style & ~WS_OVERLAPPEDWINDOW);
    const RECT& area = monitor.rcMonitor;
    ::SetWindowPos(m_window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return {};
}

Result<void> Win32WebWindow::show() {
    if (m_window == nullptr) return gone();
    // Shows the window only if it is hidden, but brings it to the front every time.
    if (!::IsWindowVisible(m_window)) ::ShowWindow(m_window, SW_SHOW);
    ::SetForegroundWindow(m_window);
    return {};
}

}  // namespace quorvel::win32

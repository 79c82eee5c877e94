/*
 * Turns key presses the engine offers into the window's own view actions and carries them out on a
 * web view. key_of maps a virtual key to a Key, and view_action decides from that key and the
 * modifiers whether the press belongs to the window; act then dispatches it. Zoom changes are
 * stored in the options, so zoom() reports the current factor. Full screen is shared between the
 * user's key and the page through m_fullscreen_for_page.
 */
#include "platform/win32/view_controls.h"

namespace quorvel::win32 {
namespace {

// Letter and digit keys have the same virtual keys in every layout.
Key key_of(UINT virtual_key) {
    switch (virtual_key) {
        case VK_F5:
            return Key::f5;
        case VK_F11:
            return Key::f11;
        case 'R':
            return Key::r;
        case 'P':
            return Key::p;
        case 'Q':
            return Key::q;
        case VK_ADD:
            return Key::plus;
        case VK_OEM_PLUS:  // '=' and, with Shift, '+'
            return Key::equals;
        case VK_OEM_MINUS:
        case VK_SUBTRACT:
            return Key::minus;
        case '0':
        case VK_NUMPAD0:
            return Key::zero;
        default:
            return Key::other;
    }
}

bool is_down(int virtual_key) {
    // The high-order bit of GetKeyState is set while the key is down; the toggle bit is ignored.
    return (::GetKeyState(virtual_key) & 0x8000) != 0;
}

}  // namespace

ViewControls::ViewControls(Window& state, ViewOptions options, std::function<void()> close)
    : m_state(state), m_options(std::move(options)), m_close(std::move(close)) {
    // The starting zoom passes through usable_zoom before zoom() or next_zoom ever read it.
    m_options.zoom = usable_zoom(m_options.zoom);
}

bool ViewControls::take(UINT virtual_key, WebView& view) {
    // Alt, AltGr (Ctrl+Alt) and the Windows keys: never the window's.
    const auto action = view_action({.key = key_of(virtual_key),
                                     .control = is_down(VK_CONTROL),
                                     .shift = is_down(VK_SHIFT),
                                     .alt = is_down(VK_MENU) || is_down(VK_LWIN) || is_down(VK_RWIN)});
    // Not one of the window's keys: false lets the engine hand the press to the page.
    if (!action) return false;
    act(*action, view);
    return true;
}

void ViewControls::act(ViewAction action, WebView& view) {
    switch (action) {
        case ViewAction::reload:
            view.reload(WebView::Reload::normal);
            break;
        case ViewAction::reload_bypassing_cache:
            view.reload(WebView::Reload::bypassing_cache);
            break;
        case ViewAction::zoom_in:
            zoom(ZoomChange::in, view);
            break;
        case ViewAction::zoom_out:
            zoom(ZoomChange::out, view);
            break;
        case ViewAction::zoom_reset:
            zoom(ZoomChange::reset, view);
            break;
        case ViewAction::toggle_fullscreen:
            // A full screen the user chose stays the user's, so clearing the flag keeps
            // page_fullscreen(false) from ending it.
            m_fullscreen_for_page = false;
            (void)m_state.set_fullscreen(!m_state.is_fullscreen().value_or(false));
            break;
        case ViewAction::print:
            view.print();
            break;
        case ViewAction::quit:
            m_close();
            break;
    }
}

void ViewControls::zoom(ZoomChange change, WebView& view) {
    const double zoom = next_zoom(m_options.zoom, change);
    // When next_zoom returns the current factor, neither the view nor on_zoom_changed hears
    // anything.
    if (zoom == m_options.zoom) return;
    m_options.zoom = zoom;
    view.set_zoom(zoom);
    if (m_options.on_zoom_changed) m_options.on_zoom_changed(zoom);
}

void ViewControls::page_fullscreen(bool shown) {
    const bool window_fullscreen = m_state.is_fullscreen().value_or(false);
    // The flag is set only when this call itself made the window full screen.
    if (shown && !window_fullscreen) {
        m_fullscreen_for_page = m_state.set_fullscreen(true).has_value();
    } else if (!shown && m_fullscreen_for_page) {
        m_fullscreen_for_page = false;
        (void)m_state.set_fullscreen(false);
    }
}

}  // namespace quorvel::win32

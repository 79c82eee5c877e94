/*
 * Maps key presses on the window and Ctrl+wheel turns on the web view to view actions, then
 * carries them out on the WebKit view and the window state. The constructor passes the starting
 * zoom through usable_zoom, applies it, and connects both GTK handlers with the object as their
 * data. Key presses go through key_of and then view_action. Scroll events go through wheel_zoom,
 * with smooth deltas adding up in m_wheel. Every action ends in act, and zoom changes go through
 * zoom, which keeps m_options.zoom equal to the view's level and reports each real change.
 */
#include "platform/gtk/view_controls.h"

#include <cmath>

#include "platform/gtk/print_dialog.h"

namespace quorvel::gtk {
namespace {

// Letters match in both cases, so Shift does not hide them, and keypad keys count as their
// main-row twins; anything not listed is Key::other.
Key key_of(guint keyval) {
    switch (keyval) {
        case GDK_KEY_F5:
            return Key::f5;
        case GDK_KEY_F11:
            return Key::f11;
        case GDK_KEY_r:
        case GDK_KEY_R:
            return Key::r;
        case GDK_KEY_p:
        case GDK_KEY_P:
            return Key::p;
        case GDK_KEY_q:
        case GDK_KEY_Q:
            return Key::q;
        case GDK_KEY_plus:
        case GDK_KEY_KP_Add:
            return Key::plus;
        case GDK_KEY_equal:
            return Key::equals;
        case GDK_KEY_minus:
        // The underscore keyval is what the minus key gives with Shift held, so that key still
        // maps to minus.
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract:
            return Key::minus;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        // GDK_KEY_KP_Insert is what the keypad 0 key sends with Num Lock off.
        case GDK_KEY_KP_Insert:
            return Key::zero;
        default:
            return Key::other;
    }
}

// The key as the first keyboard group names it, so Ctrl+R works the same under a Cyrillic layout.
Key key_of(const GdkEventKey& event) {
    // The keyval as delivered wins. The hardware keycode is translated only when that keyval is
    // not one of ours.
    const Key key = key_of(event.keyval);
    if (key != Key::other) return key;
    guint first_group = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
    // Translates with group 0 and the event's modifiers. For example, the R key under a Cyrillic
    // layout delivers a Cyrillic keyval, which maps to Key::other, but in group 0 it gives
    // GDK_KEY_r and so Key::r; if the translation fails, the key stays other.
    if (!gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, static_cast<GdkModifierType>(event.state),
                                             0, &first_group, nullptr, nullptr, nullptr)) {
        return Key::other;
    }
    return key_of(first_group);
}

// Alt, Super, Hyper and Meta together: for keys they reach view_action as `alt`, and for the wheel
// any of them cancels zooming.
constexpr guint k_other_modifiers = GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;

}  // namespace

ViewControls::ViewControls(GtkWidget* window, WebKitWebView* view, Window& state, ViewOptions options,
                           std::function<void()> close)
    : m_window(window), m_view(view), m_state(state), m_options(std::move(options)), m_close(std::move(close)) {
    // The value is made usable first, so m_options.zoom and the view start equal; zoom() later
    // compares against it.
    m_options.zoom = usable_zoom(m_options.zoom);
    webkit_web_view_set_zoom_level(m_view, m_options.zoom);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
    // Without these event masks the view would not deliver scroll events to the handler below.
    gtk_widget_add_events(GTK_WIDGET(m_view), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(m_view, "scroll-event", G_CALLBACK(on_scroll), this);
}

// Disconnects every handler whose data is `this`, so a widget that outlives this object can no
// longer call into it.
ViewControls::~ViewControls() {
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
}

gboolean ViewControls::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
    auto* self = static_cast<ViewControls*>(data);
    const auto action = view_action({.key = key_of(*event),
                                     .control = (event->state & GDK_CONTROL_MASK) != 0,
                                     .shift = (event->state & GDK_SHIFT_MASK) != 0,
                                     .alt = (event->state & k_other_modifiers) != 0});
    // Combinations that are not shortcuts propagate, so the page still receives them.
    if (!action) return GDK_EVENT_PROPAGATE;
    self->act(*action);  // may close the window: nothing of `self` is used after it
    return GDK_EVENT_STOP;
}

gboolean ViewControls::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) noexcept {
    auto* self = static_cast<ViewControls*>(data);
    // Shift may be held, but Ctrl is required. Every Ctrl+wheel event that gets past this line is
    // stopped, even a sideways one that zooms nothing, so the page does not scroll instead.
    if ((event->state & GDK_CONTROL_MASK) == 0 || (event->state & k_other_modifiers) != 0) return GDK_EVENT_PROPAGATE;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            self->act(wheel_zoom(WheelTurn::up));
            break;
        case GDK_SCROLL_DOWN:
            self->act(wheel_zoom(WheelTurn::down));
            break;
        case GDK_SCROLL_SMOOTH:
            // Whole units of delta_y count as notches, with negative meaning up. For example,
            // deltas of 0.4, 0.4 and 0.4 give one zoom-out on the third event and leave 0.2; a
            // single -2.3 gives two zoom-ins and leaves -0.3.
            self->m_wheel += event->delta_y;
            while (std::abs(self->m_wheel) >= 1.0) {
                const bool up = self->m_wheel < 0;
                self->m_wheel += up ? 1.0 : -1.0;
                self->act(wheel_zoom(up ? WheelTurn::up : WheelTurn::down));
            }
            break;
        default:
            break;
    }
    return GDK_EVENT_STOP;
}

void ViewControls::act(ViewAction action) {
    switch (action) {
        case ViewAction::reload:
            webkit_web_view_reload(m_view);
            break;
        case ViewAction::reload_bypassing_cache:
            webkit_web_view_reload_bypass_cache(m_view);
            break;
        case ViewAction::zoom_in:
            zoom(ZoomChange::in);
            break;
        case ViewAction::zoom_out:
            zoom(ZoomChange::out);
            break;
        case ViewAction::zoom_reset:
            zoom(ZoomChange::reset);
            break;
        case ViewAction::toggle_fullscreen:
            (void)m_state.set_fullscreen(!m_state.is_fullscreen().value_or(false));
            break;
        case ViewAction::print:
            open_print_dialog(m_view);
            break;
        case ViewAction::quit:
            m_close();
            break;
    }
}

// When next_zoom returns the current level (at a limit, say), neither the view nor on_zoom_changed
// is touched, so listeners only hear real changes.
void ViewControls::zoom(ZoomChange change) {
    const double zoom = next_zoom(m_options.zoom, change);
    if (zoom == m_options.zoom) return;
    m_options.zoom = zoom;
    webkit_web_view_set_zoom_level(m_view, zoom);
    if (m_options.on_zoom_changed) m_options.on_zoom_changed(zoom);
}

}  // namespace quorvel::gtk

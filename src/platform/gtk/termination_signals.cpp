/*
 * Adds GLib Unix signal sources for SIGHUP, SIGINT and SIGTERM that call on_request from the main
 * loop, and removes them when the object is destroyed.
 */
#include "platform/gtk/termination_signals.h"

#include <glib-unix.h>

#include <csignal>

namespace quorvel::gtk {

TerminationSignals::TerminationSignals(std::function<void()> on_request) : m_on_request(std::move(on_request)) {
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        m_sources.push_back(g_unix_signal_add(signal_number, on_signal, this));
    }
}

TerminationSignals::~TerminationSignals() {
    for (const guint source : m_sources) g_source_remove(source);
}

gboolean TerminationSignals::on_signal(gpointer self) noexcept {
    static_cast<TerminationSignals*>(self)->m_on_request();
    // G_SOURCE_CONTINUE keeps the source in place, so a repeated signal calls on_request again.
    return G_SOURCE_CONTINUE;
}

}  // namespace quorvel::gtk

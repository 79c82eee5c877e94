#pragma once
#include <glib.h>

#include <functional>
#include <vector>

namespace quorvel::gtk {

// The requests to end the program that arrive as signals: the session ending (SIGHUP, SIGTERM
// from a logout or `kill`) and Ctrl+C in a terminal (SIGINT). While an object of this class lives
// they no longer end the process at once: `on_request` runs on the main loop instead, outside
// any signal handler, and ends the program the orderly way.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> on_request);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    static gboolean on_signal(gpointer self) noexcept;

    std::function<void()> m_on_request;
    std::vector<guint> m_sources;
};

}  // namespace quorvel::gtk

#include "shell/hand_off_cleanup.h"

namespace quorvel {

void HandOffCleanup::bind(std::function<void()> run, std::function<void()> rearm) {
    const std::lock_guard lock(m_mutex);
    m_run = std::move(run);
    m_rearm = std::move(rearm);
}

void HandOffCleanup::unbind() { bind({}, {}); }

// The lock is held while the bound work runs, so that unbind() waits for it to finish.
void HandOffCleanup::run() {
    const std::lock_guard lock(m_mutex);
    if (m_run) m_run();
}

void HandOffCleanup::rearm() {
    const std::lock_guard lock(m_mutex);
    if (m_rearm) m_rearm();
}

HandOffCleanup& hand_off_cleanup() {
    static HandOffCleanup* const cleanup = new HandOffCleanup;  // outlives detached update tasks
    return *cleanup;
}

}  // namespace quorvel

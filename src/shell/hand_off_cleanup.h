#pragma once
#include <functional>
#include <mutex>

#include "update/installer.h"

namespace quorvel {

// The application's exit clean-up as an installer hand-off runs it, from an update task's
// thread. The start-up binds it while the services live; unbound, it does nothing.
class HandOffCleanup final : public update::ExitCleanup {
public:
    void bind(std::function<void()> run, std::function<void()> rearm);
    void unbind();

    void run() override;
    void rearm() override;

private:
    std::mutex m_mutex;
    std::function<void()> m_run, m_rearm;
};

// The one of the process: the platform's installer takes it at start, before the services exist.
HandOffCleanup& hand_off_cleanup();

}  // namespace quorvel

#include "core/run_detached.h"

#include <system_error>
#include <thread>

namespace quorvel {

void run_detached(std::function<void()> task) {
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the caller's contract says the task is dropped.
    }
}

}  // namespace quorvel

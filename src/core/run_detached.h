#pragma once
#include <functional>

namespace quorvel {

// Runs `task` on a thread of its own and returns at once; a thread that cannot
// be started drops the task.
void run_detached(std::function<void()> task);

}  // namespace quorvel

#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "core/expected.h"

namespace quorvel {

// Runs `work` on a new thread with the given stack size and waits for it.
// The error is the system's reason why the thread could not be created.
using RunOnThreadWithStack =
    std::function<Expected<void, std::string>(std::size_t stack_bytes, const char* name, std::function<void()> work)>;

Expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                                     std::function<void()> work);

}  // namespace quorvel

#include <windows.h>

#include <process.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "shell/thread_with_stack.h"

namespace quorvel {
namespace {

unsigned __stdcall thread_main(void* arg) noexcept {
    (*static_cast<std::function<void()>*>(arg))();
    return 0;
}

}  // namespace

// Windows threads are named for debuggers only; this one is not.
Expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const char* /*name*/,
                                                     std::function<void()> work) {
    // _beginthreadex, not CreateThread: the thread uses the C runtime.
    const std::uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &work,
                                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) return Unexpected<std::string>("the thread could not be created (" + std::to_string(errno) + ")");
    const auto handle = reinterpret_cast<HANDLE>(thread);
    ::WaitForSingleObject(handle, INFINITE);
    ::CloseHandle(handle);
    return {};
}

}  // namespace quorvel

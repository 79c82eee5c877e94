#include <windows.h>

#include <process.h>

#include "core/wide_text.h"
#include "shell/thread_with_stack.h"

namespace quorvel {
namespace {

struct Job {
    std::function<void()> work;
    const char* name;
};

unsigned __stdcall thread_main(void* arg) noexcept {
    auto* job = static_cast<Job*>(arg);
    ::SetThreadDescription(::GetCurrentThread(), wide_from_utf8(job->name).c_str());
    job->work();
    return 0;
}

}  // namespace

Expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                                     std::function<void()> work) {
    Job job{std::move(work), name};
    // _beginthreadex, not CreateThread: the thread uses the C runtime.
    const std::uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &job,
                                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) return Unexpected<std::string>("the thread could not be created (" + std::to_string(errno) + ")");
    const auto handle = reinterpret_cast<HANDLE>(thread);
    ::WaitForSingleObject(handle, INFINITE);
    ::CloseHandle(handle);
    return {};
}

}  // namespace quorvel

/*
 * Runs work on a new thread with a chosen stack size, named for debuggers, and blocks the caller
 * until that thread ends. The work's outcome is not passed back; only a failure to start the
 * thread is reported, as system text.
 */
#include "shell/thread_with_stack.h"

#include <windows.h>
#include <process.h>

#include "platform/win32/system_message.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace quorvel {
namespace {

struct Job {
    std::function<void()> work;
    const char* name;
};

// A name for debuggers, where the system can keep one (Windows 10 1607 and later).
void name_this_thread(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
    if (found == nullptr) return;
    const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
    set(::GetCurrentThread(), win32::to_wide(name).c_str());
}

unsigned __stdcall thread_main(void* arg) noexcept {
    auto* job = static_cast<Job*>(arg);
    name_this_thread(job->name);
    job->work();
    return 0;
}

}  // namespace

Expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                                     std::function<void()> work) {
    // The job lives on this frame and the thread gets its address; it stays valid because this
    // function waits for the thread to end.
    Job job{std::move(work), name};
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes stack_bytes the reserved address space rather than
    // the memory committed up front.
    const auto handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, &job,
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return Unexpected<std::string>(win32::system_message(::GetLastError()));
    const win32::UniqueHandle thread(reinterpret_cast<HANDLE>(handle));
    ::WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

}  // namespace quorvel

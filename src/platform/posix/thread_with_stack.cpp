/*
 * Runs a function to completion on a new thread whose stack size the caller picks, and blocks
 * until that thread ends. Any pthread failure comes back as its strerror text.
 */
#include "shell/thread_with_stack.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace quorvel {
namespace {

struct Job {
    std::function<void()> work;
    const char* name;
};

void* thread_main(void* arg) noexcept {
    auto* job = static_cast<Job*>(arg);
    pthread_setname_np(pthread_self(), job->name);
    job->work();
    return nullptr;
}

}  // namespace

Expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const char* name,
                                                     std::function<void()> work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Destroys the attributes on every return path, including the early failures.
    const std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> attr_guard(&attr, pthread_attr_destroy);
    if (const int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
        return Unexpected<std::string>(std::strerror(rc));
    }
    // `job` lives on this frame; the join below keeps it alive for as long as the thread reads it.
    Job job{std::move(work), name};
    pthread_t thread;
    if (const int rc = pthread_create(&thread, &attr, thread_main, &job); rc != 0) {
        return Unexpected<std::string>(std::strerror(rc));
    }
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace quorvel

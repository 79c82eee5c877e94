// The configuration's thread: its own stack, of the size asked for, and the caller waits for it.
#include <gtest/gtest.h>

#include <windows.h>

#include "shell/thread_with_stack.h"

namespace quorvel {
namespace {

TEST(ThreadWithStack, RunsTheWorkOnAThreadWithTheStackAskedForAndWaits) {
    DWORD worker = 0;
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    auto ran = run_on_thread_with_stack(8u << 20, "quorvel-config", [&] {
        worker = ::GetCurrentThreadId();
        ::GetCurrentThreadStackLimits(&low, &high);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_NE(worker, 0u);
    EXPECT_NE(worker, ::GetCurrentThreadId());
    EXPECT_GE(high - low, 8u << 20);
}

}  // namespace
}  // namespace quorvel

/*
 * Checks the restart policy for page content that ends unexpectedly, and the page it then loads.
 * Each case feeds a policy a series of end times on a hand-driven clock and compares the answers
 * with the expected reload or give-up. The cases show three ends less than 60 seconds apart giving
 * up, and spread-out ends reloading. The start page gets a "#stopped" suffix only when the policy
 * gives up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/content_recovery.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An answer depends on how many ends fall inside the span. For example, {0s, 30s, 59s} gives up on
// the third, but {0s, 30s, 60s} reloads, because the first end no longer counts at 60s.
TEST(ContentRecovery, ReloadsUntilTheContentEndsAgainAndAgainWithinTheSpan) {
    constexpr auto R = ContentRecovery::reload;
    constexpr auto G = ContentRecovery::give_up;
    const struct {
        const char* what;
        // Offsets from the case's start instant, so each case is read as seconds after one fixed
        // moment.
        std::vector<std::chrono::seconds> ends;  // since the start
        std::vector<ContentRecovery> expected;
    } cases[] = {
        {"one end", {10s}, {R}},
        {"two quick ends", {10s, 11s}, {R, R}},
        {"three quick ends", {10s, 11s, 12s}, {R, R, G}},
        {"keeps giving up while the ends stay quick", {0s, 1s, 2s, 3s, 30s}, {R, R, G, G, G}},
        {"the third just inside the span", {0s, 30s, 59s}, {R, R, G}},
        {"the first has just left the span", {0s, 30s, 60s}, {R, R, R}},
        {"ends spread out", {0s, 50s, 100s, 150s, 200s}, {R, R, R, R, R}},
        {"quiet again after giving up", {0s, 1s, 2s, 120s}, {R, R, G, R}},
        {"a burst after a quiet time", {0s, 100s, 101s, 102s}, {R, R, R, G}},
    };
    for (const auto& c : cases) {
        // Every case gets its own policy and the same start instant, so no state carries over from
        // one case to the next.
        const Clock::time_point start{1000h};
        Clock::time_point now = start;
        // The policy reads time only through this callback, so setting now before each call fully
        // controls what it sees.
        ContentRecoveryPolicy policy([&now] { return now; });
        std::vector<ContentRecovery> got;
        for (const auto end : c.ends) {
            now = start + end;
            got.push_back(policy.content_ended());
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// The policy's answer only picks the fragment; the page name itself is passed through unchanged.
TEST(ContentRecovery, TheStartPageShowsItsStoppedStateOnlyOnGivingUp) {
    EXPECT_EQ(recovery_page("index.html", ContentRecovery::reload), "index.html");
    EXPECT_EQ(recovery_page("index.html", ContentRecovery::give_up), "index.html#stopped");
}

}  // namespace
}  // namespace quorvel

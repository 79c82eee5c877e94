/*
 * Tests start_single_instance against FakeInstanceChannel, whose scripted roles, success look and
 * errors force each path. On the first instance the guard installs a receive callback that decodes
 * hand-off messages into SecondLaunch values. A later launch looks for the holder, with pauses
 * between looks, and sends its command line. Guard records launches and requested pauses, so tests
 * check timing without really sleeping. Activation tokens travel as a separate message kind that
 * the receiver attaches to the next hand-off.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "shell/single_instance.h"
#include "system_fakes.h"

namespace quorvel {
namespace {

using namespace std::string_literals;
using fakes::FakeInstanceChannel;

// Holds the fake channel plus a record of every launch passed on and every pause requested. start
// runs the guard with fixed instance names built from one identifier.
struct Guard {
    FakeInstanceChannel channel;
    std::vector<SecondLaunch> launches;
    std::vector<std::chrono::milliseconds> pauses;

    LaunchOutcome start() {
        return start_single_instance(
            channel, instance_names("com.larkspan.quorvel.cloud"),
            [this](const SecondLaunch& launch) { launches.push_back(launch); },
            [this](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    }
};

TEST(SingleInstance, FirstInstanceServesAndPassesLaunchesOn) {
    Guard guard;
    EXPECT_EQ(guard.start(), LaunchOutcome::run);
    // The lock name is the identifier with "-sim" appended.
    EXPECT_EQ(guard.channel.acquired_as, std::vector<std::string>{"com.larkspan.quorvel.cloud-sim"});
    ASSERT_TRUE(guard.channel.receive);
    guard.channel.receive(1543, "/w\0app\0--x"s);
    guard.channel.receive(1542, "/v|app\0tail"s);
    // Kinds 1543 and 1542 are decoded with their own layouts, as the expected launches show. Kind
    // 74 produces no launch.
    guard.channel.receive(74, "/u\0app"s);  // other kinds are ignored
    EXPECT_EQ(guard.launches, (std::vector<SecondLaunch>{{"/w", {"app", "--x"}}, {"/v", {"app"}}}));
    // The first instance only receives, and sends nothing.
    EXPECT_TRUE(guard.channel.sent.empty());
}

TEST(SingleInstance, LaterLaunchLooksAndSendsItsCommandLineOnce) {
    Guard guard;
    guard.channel.roles = {InstanceRole::later};
    // The holder is found on the third look.
    guard.channel.found_at_look = 3;
    EXPECT_EQ(guard.start(), LaunchOutcome::end);
    EXPECT_EQ(guard.channel.looks, 3);
    // A pause is requested only between looks: three looks give two pauses of 25 ms each.
    EXPECT_EQ(guard.pauses, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(25))));
    ASSERT_EQ(guard.channel.sent.size(), 1u);
    EXPECT_EQ(guard.channel.sent[0].kind, 1543u);
    EXPECT_EQ(guard.channel.sent[0].payload, guard.channel.payload);
    // The command line is sent once, as kind 1543, with the channel's payload and a 10,000 ms time
    // limit.
    EXPECT_EQ(guard.channel.sent[0].limit, std::chrono::milliseconds(10'000));
    // A later launch installs no receiver.
    EXPECT_FALSE(guard.channel.receive);
}

TEST(SingleInstance, LaterLaunchGivesUpAfterFortyLooks) {
    Guard guard;
    guard.channel.roles = {InstanceRole::later};
    guard.channel.found_at_look = 1000;
    EXPECT_EQ(guard.start(), LaunchOutcome::end);
    // Forty looks with 39 pauses of 25 ms come to about one second of waiting before it gives up.
    EXPECT_EQ(guard.channel.looks, 40);
    EXPECT_EQ(guard.pauses.size(), 39u);
    EXPECT_TRUE(guard.channel.sent.empty());
    EXPECT_EQ(guard.channel.acquired_as.size(), 2u);  // looked at the lock once more before ending
}

TEST(SingleInstance, LaunchThatReachedNobodyTakesOverAFreedLock) {
    Guard guard;
    // On the second check of the lock the role is first, so a launch that found nobody becomes the
    // serving instance.
    guard.channel.roles = {InstanceRole::later, InstanceRole::first};
    guard.channel.found_at_look = 1000;
    EXPECT_EQ(guard.start(), LaunchOutcome::run);
    EXPECT_TRUE(guard.channel.receive);
}

TEST(SingleInstance, WithoutALockOrAReceiverTheLaunchRunsUnguarded) {
    Guard no_lock;
    // When the lock cannot be taken, the launch runs without a receiver.
    no_lock.channel.roles = {fail(ErrorKind::io, "cannot lock")};
    EXPECT_EQ(no_lock.start(), LaunchOutcome::run);
    EXPECT_FALSE(no_lock.channel.receive);

    Guard no_receiver;
    no_receiver.channel.serve_error = "socket path too long";
    EXPECT_EQ(no_receiver.start(), LaunchOutcome::run);
    // When serving fails the lock is released exactly once.
    EXPECT_EQ(no_receiver.channel.released, 1);  // later launches then find no holder and run too
}

TEST(SingleInstance, SecondLaunchBringsTheMainWindowBack) {
    fakes::FakeShell shell;
    // With no windows at all the call does nothing.
    bring_back_main_window(shell, "");  // no window yet: nothing happens

    shell.windows.reserve(2);
    shell.windows.emplace_back("other");
    shell.windows.emplace_back("main");
    shell.windows[1].minimized = true;
    bring_back_main_window(shell, "");
    bring_back_main_window(shell, "launcher-7_TIME42");
    EXPECT_TRUE(shell.windows[0].requests.empty());
    // Only the window named "main" gets requests: unminimize then focus, and the second call's
    // focus carries the activation token.
    EXPECT_EQ(shell.windows[1].requests, (std::vector<std::string>{"unminimize", "focus", "unminimize",
                                                                   "focus with launcher-7_TIME42"}));
    EXPECT_FALSE(shell.windows[1].minimized);
}

TEST(SingleInstance, LaterLaunchSendsItsActivationTokenJustBeforeTheHandOff) {
    Guard guard;
    guard.channel.roles = {InstanceRole::later};
    guard.channel.activation_token = "launcher-7_TIME42";
    EXPECT_EQ(guard.start(), LaunchOutcome::end);
    // The token goes first as its own kind-1544 message, then the hand-off follows.
    ASSERT_EQ(guard.channel.sent.size(), 2u);
    EXPECT_EQ(guard.channel.sent[0].kind, 1544u);
    EXPECT_EQ(guard.channel.sent[0].payload, "launcher-7_TIME42");
    EXPECT_EQ(guard.channel.sent[1].kind, 1543u);
    EXPECT_EQ(guard.channel.looks, 2);  // each message on a connection of its own

    Guard unusable;
    unusable.channel.roles = {InstanceRole::later};
    // A token containing a newline is not sent, but the hand-off still is.
    unusable.channel.activation_token = "bad\ntoken"s;
    EXPECT_EQ(unusable.start(), LaunchOutcome::end);
    ASSERT_EQ(unusable.channel.sent.size(), 1u);
    EXPECT_EQ(unusable.channel.sent[0].kind, 1543u);
}

TEST(SingleInstance, FirstInstanceGivesTheTokenToTheNextHandOffOnly) {
    Guard guard;
    guard.start();
    // A 1544 message stores the token, and only the next 1543 hand-off takes it. Later hand-offs
    // get an empty token.
    guard.channel.receive(1544, "launcher-7_TIME42");
    guard.channel.receive(1543, "/w\0app"s);
    guard.channel.receive(1543, "/w\0app"s);
    guard.channel.receive(1544, "bad\x01"s);  // not a token: dropped
    guard.channel.receive(1543, "/w\0app"s);
    // The token with a control byte is dropped, so the third launch also has an empty token.
    ASSERT_EQ(guard.launches.size(), 3u);
    EXPECT_EQ(guard.launches[0].activation_token, "launcher-7_TIME42");
    EXPECT_EQ(guard.launches[1].activation_token, "");
    EXPECT_EQ(guard.launches[2].activation_token, "");
}

}  // namespace
}  // namespace quorvel

/*
 * Tests ServiceRegistry, the list of shell services, using fakes for the desktop, shell, instance
 * channel and app-data storage. add accepts only known names, in a fixed order: it refuses unknown
 * names, duplicates and any name that comes before one already added, though names may be skipped.
 * initialise first gives services a chance to claim the launch, then calls each service's
 * initialise in registration order and stops at the first failure. exit is called separately
 * afterwards.
 */
#include <gtest/gtest.h>

#include "shell/builtin_services.h"
#include "shell/service_registry.h"
#include "fakes.h"
#include "system_fakes.h"

namespace quorvel {
namespace {

TEST(ServiceRegistry, BuiltinServicesRegisterInTheirOrder) {
    ServiceRegistry registry;
    fakes::FakeDesktop desktop;
    fakes::FakeShell shell;
    fakes::FakeInstanceChannel instances;
    fakes::FakeAppDataFiles app_data;
    FileWriteScope file_scope;
    ResourceTable resources;
    // The dependencies are handed over as one aggregate, and registration must succeed with the
    // fakes in place.
    ASSERT_TRUE(register_builtin_services(registry, {desktop, file_scope, resources, {}, shell, instances, app_data}));
    // The builtin services are registered in the registry's fixed order.
    EXPECT_EQ(registry.names(), (std::vector<std::string_view>{"single-instance", "window-state", "dialog", "fs",
                                                               "notification", "opener", "updater"}));
}

TEST(ServiceRegistry, RefusesUnknownDuplicateAndOutOfOrderServices) {
    ServiceRegistry registry;
    // "tray" is not a known service, so it is refused.
    EXPECT_FALSE(registry.add({.name = "tray"}));
    ASSERT_TRUE(registry.add({.name = "window-state"}));
    EXPECT_FALSE(registry.add({.name = "window-state"}));
    // single-instance comes before window-state in the fixed order, so adding it after
    // window-state is refused with the message checked below.
    const auto late = registry.add({.name = "single-instance"});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "service `single-instance` registered after `window-state`");
    EXPECT_TRUE(registry.add({.name = "fs"}));  // services that do not exist yet may be skipped
    EXPECT_EQ(registry.names(), (std::vector<std::string_view>{"window-state", "fs"}));
}

TEST(ServiceRegistry, InitialisesInOrderAndStopsAtTheFirstFailure) {
    std::vector<std::string> calls;
    ServiceRegistry registry;
    // Builds a service that logs its initialise and exit calls into calls. With ok set to false,
    // its initialise fails with "<name> failed".
    const auto service = [&](const char* name, bool ok) {
        return Service{.name = name, .initialise = [&calls, name, ok](const AppConfig&) -> Result<void> {
                           calls.emplace_back(name);
                           if (!ok) return fail(ErrorKind::platform, std::string(name) + " failed");
                           return {};
                       },
                       .exit = [&calls, name] { calls.emplace_back(std::string("exit ") + name); }};
    };
    ASSERT_TRUE(registry.add(service("single-instance", true)));
    ASSERT_TRUE(registry.add(service("dialog", false)));
    ASSERT_TRUE(registry.add(service("updater", true)));
    const auto done = registry.initialise(AppConfig{});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "dialog failed");
    // updater was never initialised, because initialisation stopped at dialog.
    EXPECT_EQ(calls, (std::vector<std::string>{"single-instance", "dialog"}));
    registry.exit();
    // exit still reaches updater even though its initialise never ran, and its exit is the last
    // call made.
    EXPECT_EQ(calls.back(), "exit updater");
}

TEST(ServiceRegistry, AServiceThatEndsTheLaunchStopsTheBuildBeforeLaterServices) {
    std::vector<std::string> calls;
    ServiceRegistry registry;
    ASSERT_TRUE(registry.add({.name = "single-instance",
                              .initialise = [&](const AppConfig&) -> Result<void> {
                                  calls.emplace_back("initialise single-instance");
                                  return {};
                              },
                              .claim_launch = [&](const AppConfig&) -> Result<LaunchOutcome> {
                                  calls.emplace_back("claim");
                                  // Returning end asks for the launch to stop here.
                                  return LaunchOutcome::end;
                              }}));
    ASSERT_TRUE(registry.add({.name = "window-state", .initialise = [&](const AppConfig&) -> Result<void> {
                                  calls.emplace_back("initialise window-state");
                                  return {};
                              }}));
    const auto outcome = registry.initialise(AppConfig{});
    ASSERT_TRUE(outcome);
    // Ending the launch is a success that carries LaunchOutcome::end, not an error.
    EXPECT_EQ(*outcome, LaunchOutcome::end);
    // Only the claim ran: no service's initialise was called, not even that of the service doing
    // the claiming.
    EXPECT_EQ(calls, std::vector<std::string>{"claim"});
}

}  // namespace
}  // namespace quorvel

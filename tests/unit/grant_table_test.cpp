#include <gtest/gtest.h>

#include "bridge/grant_table.h"

namespace quorvel {
namespace {

TEST(GrantTable, GrantsEachCommandToTheStartPageAndTheCloudAlone) {
    const auto table = build_grant_table("https://studio.quorvel.com");
    ASSERT_TRUE(table);
    for (const auto& [name, grants] : table->command_grants) {
        ASSERT_EQ(grants.size(), 2u) << name;
        EXPECT_EQ(grants[0].context.kind, GrantContext::Kind::local) << name;
        EXPECT_EQ(grants[1].context.kind, GrantContext::Kind::remote) << name;
        EXPECT_EQ(grants[1].context.address->text(), "https://studio.quorvel.com/*");
        for (const Grant& grant : grants) {
            ASSERT_EQ(grant.window_patterns.size(), 1u);
            EXPECT_EQ(grant.window_patterns[0].pattern(), "main");
            EXPECT_TRUE(grant.webview_patterns.empty());
            EXPECT_EQ(grant.scope_id, name == "plugin:opener|open_path" ? std::optional<std::uint64_t>(1)
                                                                        : std::nullopt)
                << name;
        }
    }
    for (const char* refused : {"plugin:dialog|message", "plugin:event|listen", "plugin:updater|check",
                                "plugin:opener|reveal_item_in_dir", "plugin:fs|read_file"}) {
        EXPECT_FALSE(table->command_grants.contains(refused)) << refused;
    }
}

TEST(GrantTable, ScopesAsShipped) {
    const auto table = build_grant_table("https://studio.quorvel.com");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->command_scopes.size(), 1u);
    const Scope& home = table->command_scopes.at(1);
    EXPECT_EQ(nlohmann::json(home.allow), nlohmann::json::parse(R"([{"path":"$HOME"},{"path":"$HOME/**"}])"));
    EXPECT_TRUE(home.deny.empty());
    ASSERT_EQ(table->service_scopes.size(), 1u);
    EXPECT_EQ(nlohmann::json(table->service_scopes.at("opener").allow),
              nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>

#include "bridge/gate.h"

namespace quorvel {
namespace {

const GrantTable& table() {
    static const GrantTable grants = *build_grant_table("https://studio.quorvel.com");
    return grants;
}

TEST(Gate, AdmitsTheStartPageAndTheCloudPageInMainOnly) {
    struct CallerCase {
        Caller caller;
        bool admitted;
    };
    const CallerCase callers[] = {
        {{Caller::Kind::local, "quorvel://localhost/index.html"}, true},
        {{Caller::Kind::remote, "https://studio.quorvel.com/"}, true},
        {{Caller::Kind::remote, "https://studio.quorvel.com/app/editor?id=7#layers"}, true},
        {{Caller::Kind::remote, "https://studio.quorvel.com"}, true},
        {{Caller::Kind::remote, "http://studio.quorvel.com/"}, false},
        {{Caller::Kind::remote, "https://studio.quorvel.com:8443/"}, false},
        {{Caller::Kind::remote, "https://elsewhere.example/"}, false},
        {{Caller::Kind::remote, "https://sub.studio.quorvel.com/"}, false},
        {{Caller::Kind::remote, "quorvel://localhost/index.html"}, false},  // a remote caller never matches a local grant
    };
    ASSERT_EQ(table().command_grants.size(), 24u);
    for (const auto& [command, grants] : table().command_grants) {
        for (const CallerCase& c : callers) {
            for (const char* label : {"main", "other", "Main", ""}) {
                const auto result = check_call(table(), command, c.caller, label, label);
                const bool expected = c.admitted && std::string_view(label) == "main";
                EXPECT_EQ(result.has_value(), expected) << command << " from " << c.caller.address << " in " << label;
                if (!expected && !result) {
                    EXPECT_EQ(result.error(), "Command " + command + " not allowed by ACL");
                }
            }
        }
    }
}

TEST(Gate, RefusesUngrantedCommandsAndCallsWithoutThePrefix) {
    const Caller cloud{Caller::Kind::remote, "https://studio.quorvel.com/"};
    for (const char* command : {"plugin:event|listen", "plugin:updater|check", "plugin:opener|reveal_item_in_dir",
                                "plugin:dialog|message", "plugin:window-state|save_window_state",
                                "plugin:window-state|restore_state", "plugin:fs|read_file", "plugin:"}) {
        const auto result = check_call(table(), command, cloud, "main", "main");
        ASSERT_FALSE(result) << command;
        EXPECT_EQ(result.error(), "Command " + std::string(command) + " not allowed by ACL");
    }
    const auto bare = check_call(table(), "open_url", cloud, "main", "main");
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), "Command open_url not found");
}

TEST(Gate, ScopesJoinTheGrantsScopesAndTheServiceScope) {
    const Caller cloud{Caller::Kind::remote, "https://studio.quorvel.com/"};
    const auto path = check_call(table(), "plugin:opener|open_path", cloud, "main", "main");
    ASSERT_TRUE(path);
    EXPECT_EQ(nlohmann::json(path->allow), nlohmann::json::parse(R"([{"path":"$HOME"},{"path":"$HOME/**"},
        {"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
    const auto url = check_call(table(), "plugin:opener|open_url", cloud, "main", "main");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->allow.size(), 4u);
    const auto save = check_call(table(), "plugin:dialog|save", cloud, "main", "main");
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->allow.empty());
}

TEST(Caller, PagesOfTheAppLocalOriginAreLocal) {
    EXPECT_EQ(caller_for("quorvel://localhost/index.html", "quorvel://localhost").kind, Caller::Kind::local);
    EXPECT_EQ(caller_for("quorvel://localhost", "quorvel://localhost").kind, Caller::Kind::local);
    EXPECT_EQ(caller_for("quorvel://localhost.evil/x", "quorvel://localhost").kind, Caller::Kind::remote);
    EXPECT_EQ(caller_for("quorvel://localhost:81/", "quorvel://localhost").kind, Caller::Kind::remote);
    EXPECT_EQ(caller_for("https://studio.quorvel.com/", "quorvel://localhost").kind, Caller::Kind::remote);
    // Only the one origin the shell serves is local: the same name over http is any local program.
    EXPECT_EQ(caller_for("http://quorvel.localhost/index.html", "quorvel://localhost").kind, Caller::Kind::remote);
    EXPECT_EQ(caller_for("http://quorvel.localhost/index.html", "http://quorvel.localhost").kind, Caller::Kind::local);
    EXPECT_EQ(caller_for("http://quorvel.localhost:8080/", "http://quorvel.localhost").kind, Caller::Kind::remote);
}

}  // namespace
}  // namespace quorvel

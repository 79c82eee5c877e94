#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/navigation_policy.h"
#include "bridge/top_frame_rules.h"

namespace quorvel {
namespace {

const NavigationHosts k_hosts{"studio.quorvel.com", "quorvel", "quorvel.localhost"};

TEST(NavigationPolicy, DecidesEveryKindOfAddress) {
    using enum NavigationOutcome;
    struct Case {
        const char* target;
        NavigationOutcome outcome;
    };
    const Case cases[] = {
        {"quorvel://localhost/index.html", allow},
        {"quorvel://other-host/x", allow},  // the app-local scheme whatever the host
        {"https://studio.quorvel.com/", allow},
        {"https://studio.quorvel.com:8443/app?x=1#y", allow},  // ports play no part
        {"https://user:secret@studio.quorvel.com/", allow},    // nor user info
        {"http://quorvel.localhost/index.html", allow},
        {"http://quorvel.localhost:8080/", allow},
        {"about:blank", allow},
        {"about:srcdoc", allow},
        {"data:text/html,<p>hi</p>", allow},
        {"blob:https://studio.quorvel.com/0b6f6c1e", allow},
        {"http://studio.quorvel.com/", refuse_hand_off},
        {"https://sub.studio.quorvel.com/", refuse_hand_off},
        {"https://studio.quorvel.com./", refuse_hand_off},
        {"https://studio.quorvel.com.evil.example/", refuse_hand_off},
        {"https://studio.quorvel.com@evil.example/", refuse_hand_off},
        {"https://studio.quorvel.com:443@evil.example/", refuse_hand_off},
        {"https://xn--bcher-kva.example/", refuse_hand_off},
        {"https://[::1]/", refuse_hand_off},
        {"https://quorvel.localhost/", refuse_hand_off},
        {"http://elsewhere.example/path", refuse_hand_off},
        {"mailto:someone@example.com", refuse_hand_off},
        {"tel:+15551234567", refuse},
        {"file:///etc/passwd", refuse},
        {"javascript:alert(1)", refuse},
        {"ftp://files.example/", refuse},
        {"quorvel-other://x/", refuse},
        {"", refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_navigation(c.target, k_hosts), c.outcome) << c.target;
    }
}

TEST(NavigationPolicy, SplitsSchemeAndHost) {
    EXPECT_EQ(url_scheme("https://a/"), "https");
    EXPECT_EQ(url_scheme("mailto:x@y"), "mailto");
    EXPECT_EQ(url_scheme("/relative"), "");
    EXPECT_EQ(url_scheme("1http://a/"), "");
    EXPECT_EQ(url_host("https://u:p@host.example:8443/p"), "host.example");
    EXPECT_EQ(url_host("https://[::1]:8443/"), "[::1]");
    EXPECT_EQ(url_host("mailto:x@y.example"), "");
    EXPECT_EQ(url_host("https://host.example?q=a@b"), "host.example");
}

TEST(TopFrameRules, BlockTopLevelWebDocumentsExceptTheAllowedOrigins) {
    const auto rules = nlohmann::json::parse(top_frame_block_rules(k_hosts));
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0]["action"]["type"], "block");
    EXPECT_EQ(rules[0]["trigger"]["load-context"], nlohmann::json::array({"top-frame"}));
    EXPECT_EQ(rules[0]["trigger"]["resource-type"], nlohmann::json::array({"document"}));
    EXPECT_EQ(rules[1]["trigger"]["url-filter"], "^https://studio\\.quorvel\\.com(:[0-9]+)?/");
    EXPECT_EQ(rules[2]["trigger"]["url-filter"], "^http://quorvel\\.localhost(:[0-9]+)?/");
    EXPECT_EQ(rules[1]["action"]["type"], "ignore-previous-rules");
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/navigation_policy.h"
#include "bridge/top_frame_rules.h"

namespace quorvel {
namespace {

// Each backend serves one app-local origin: a protocol of the program's own here, plain http on Windows.
const NavigationHosts k_hosts{"studio.quorvel.com", "quorvel://localhost"};
const NavigationHosts k_http_hosts{"studio.quorvel.com", "http://quorvel.localhost"};

TEST(NavigationPolicy, DecidesEveryKindOfAddress) {
    using enum NavigationOutcome;
    struct Case {
        const char* target;
        NavigationOutcome own_scheme;   // app-local origin "quorvel://localhost"
        NavigationOutcome http_origin;  // app-local origin "http://quorvel.localhost"
    };
    const Case cases[] = {
        {"quorvel://localhost/index.html", allow, refuse},
        {"quorvel://other-host/x", allow, refuse},  // the program's own protocol whatever the host
        {"http://quorvel.localhost/index.html", refuse_hand_off, allow},
        {"http://quorvel.localhost:8080/", refuse_hand_off, refuse_hand_off},  // any local program may serve it
        {"http://user@quorvel.localhost/", refuse_hand_off, refuse_hand_off},
        {"http://quorvel.localhost.evil.example/", refuse_hand_off, refuse_hand_off},
        {"https://quorvel.localhost/", refuse_hand_off, refuse_hand_off},
        {"https://studio.quorvel.com/", allow, allow},
        {"https://studio.quorvel.com:8443/app?x=1#y", allow, allow},  // ports play no part
        {"https://user:secret@studio.quorvel.com/", allow, allow},    // nor user info
        {"about:blank", allow, allow},
        {"about:srcdoc", allow, allow},
        {"data:text/html,<p>hi</p>", allow, allow},
        {"blob:https://studio.quorvel.com/0b6f6c1e", allow, allow},
        {"http://studio.quorvel.com/", refuse_hand_off, refuse_hand_off},
        {"https://sub.studio.quorvel.com/", refuse_hand_off, refuse_hand_off},
        {"https://studio.quorvel.com./", refuse_hand_off, refuse_hand_off},
        {"https://studio.quorvel.com.evil.example/", refuse_hand_off, refuse_hand_off},
        {"https://studio.quorvel.com@evil.example/", refuse_hand_off, refuse_hand_off},
        {"https://studio.quorvel.com:443@evil.example/", refuse_hand_off, refuse_hand_off},
        {"https://xn--bcher-kva.example/", refuse_hand_off, refuse_hand_off},
        {"https://[::1]/", refuse_hand_off, refuse_hand_off},
        {"http://elsewhere.example/path", refuse_hand_off, refuse_hand_off},
        {"mailto:someone@example.com", refuse_hand_off, refuse_hand_off},
        {"tel:+15551234567", refuse, refuse},
        {"file:///etc/passwd", refuse, refuse},
        {"javascript:alert(1)", refuse, refuse},
        {"ftp://files.example/", refuse, refuse},
        {"quorvel-other://x/", refuse, refuse},
        {"", refuse, refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_navigation(c.target, k_hosts), c.own_scheme) << c.target;
        EXPECT_EQ(decide_navigation(c.target, k_http_hosts), c.http_origin) << c.target;
    }
    EXPECT_EQ(decide_navigation("", NavigationHosts{"studio.quorvel.com", ""}), NavigationOutcome::refuse);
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

TEST(TopFrameRules, BlockTopLevelWebAndMailDocumentsExceptTheAllowedOrigins) {
    const auto rules = nlohmann::json::parse(top_frame_block_rules(k_hosts));
    ASSERT_EQ(rules.size(), 4u);
    for (const std::size_t block : {0u, 1u}) {
        EXPECT_EQ(rules[block]["action"]["type"], "block");
        EXPECT_EQ(rules[block]["trigger"]["load-context"], nlohmann::json::array({"top-frame"}));
        EXPECT_EQ(rules[block]["trigger"]["resource-type"], nlohmann::json::array({"document"}));
    }
    EXPECT_EQ(rules[0]["trigger"]["url-filter"], "^https?:");
    EXPECT_EQ(rules[1]["trigger"]["url-filter"], "^mailto:");
    EXPECT_EQ(rules[2]["trigger"]["url-filter"], "^https://studio\\.quorvel\\.com(:[0-9]+)?/");
    EXPECT_EQ(rules[2]["action"]["type"], "ignore-previous-rules");
    EXPECT_EQ(rules[3]["trigger"]["url-filter"], "^quorvel://localhost/");
    // An http app-local origin is let through on its own port only.
    EXPECT_EQ(nlohmann::json::parse(top_frame_block_rules(k_http_hosts))[3]["trigger"]["url-filter"],
              "^http://quorvel\\.localhost/");
}

}  // namespace
}  // namespace quorvel

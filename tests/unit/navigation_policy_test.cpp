#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

#include "bridge/navigation_policy.h"
#include "bridge/top_frame_rules.h"

namespace quorvel {
namespace {

// Each backend serves one app-local origin: a protocol of the program's own here, plain http on Windows.
const NavigationHosts k_hosts{"studio.quorvel.com", "quorvel://localhost"};
const NavigationHosts k_http_hosts{"studio.quorvel.com", "http://quorvel.localhost"};

struct AddressCase {
    const char* target;
    NavigationOutcome own_scheme;   // app-local origin "quorvel://localhost"
    NavigationOutcome http_origin;  // app-local origin "http://quorvel.localhost"
};

using enum NavigationOutcome;
const AddressCase k_addresses[] = {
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

TEST(NavigationPolicy, DecidesEveryKindOfAddress) {
    for (const AddressCase& c : k_addresses) {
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

// Runs the rules as the web engine does for one document load: in order, each matching rule's
// action applies, and "ignore-previous-rules" drops the actions before it. Filters match the
// whole address, case-insensitively unless a rule says otherwise.
bool rules_block(const nlohmann::json& rules, const std::string& address, std::string_view load_context) {
    const auto lists = [](const nlohmann::json& trigger, const char* field, std::string_view value) {
        if (!trigger.contains(field)) return true;  // a trigger without the field applies to every load
        const nlohmann::json& values = trigger.at(field);
        return std::find(values.begin(), values.end(), nlohmann::json(value)) != values.end();
    };
    bool blocked = false;
    for (const nlohmann::json& rule : rules) {
        const nlohmann::json& trigger = rule.at("trigger");
        const auto flags = trigger.value("url-filter-is-case-sensitive", false)
                               ? std::regex::ECMAScript
                               : std::regex::ECMAScript | std::regex::icase;
        if (!std::regex_search(address, std::regex(trigger.at("url-filter").get<std::string>(), flags))) continue;
        if (!lists(trigger, "resource-type", "document") || !lists(trigger, "load-context", load_context)) continue;
        const std::string action = rule.at("action").at("type");
        if (action == "block") blocked = true;
        if (action == "ignore-previous-rules") blocked = false;
    }
    return blocked;
}

// The rules stop, before any request leaves, exactly the top-frame navigations the policy
// refuses and hands off; frames inside a page load whatever their page wants.
TEST(TopFrameRules, StopExactlyWhatThePolicyHandsOffAndNothingInFrames) {
    for (const bool own_scheme : {true, false}) {
        const NavigationHosts& hosts = own_scheme ? k_hosts : k_http_hosts;
        const auto rules = nlohmann::json::parse(top_frame_block_rules(hosts));
        for (const AddressCase& c : k_addresses) {
            const NavigationOutcome outcome = own_scheme ? c.own_scheme : c.http_origin;
            EXPECT_EQ(rules_block(rules, c.target, "top-frame"), outcome == refuse_hand_off)
                << c.target << " with " << hosts.app_local_origin;
            EXPECT_FALSE(rules_block(rules, c.target, "child-frame")) << c.target << " in a frame";
        }
    }
}

}  // namespace
}  // namespace quorvel

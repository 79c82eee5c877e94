/*
 * Drives the page bridge through a fake desktop. A call arrives as four newline-separated lines
 * (key, claimed page address, document id, JSON body) in PageBridge::receive. receive drops it
 * with only a log line on a bad key, checks the address against the engine's origin, and hands it
 * to a CommandRouter whose grant table decides what each origin may call. The answer returns
 * through a callback as an envelope holding the id and either a value or an error text.
 * decode_bridge_message, decode_bridge_request and admits_request are checked on their own.
 */
#include <gtest/gtest.h>

#include "bridge/args.h"
#include "bridge/opener_service.h"
#include "bridge/page_bridge.h"
#include "fakes.h"

namespace quorvel {
namespace {

// Used by default both as the address the page claims and as the origin the engine reports.
constexpr std::string_view k_cloud = "https://studio.quorvel.com/app";

class PageBridgeTest : public ::testing::Test {
protected:
    // The opener's open action goes to the fake desktop, so m_desktop.opened shows what would have
    // been opened. Home and the current folder are plain text here, not real folders.
    PageBridgeTest() : m_grants(*build_grant_table("https://studio.quorvel.com")), m_router(m_grants) {
        add_opener_commands(m_router, {.open = [this](std::string_view a) { return m_desktop.open(a); },
                                       .home = "/home/ann",
                                       .current_dir = "/home/ann"});
    }

    // Sends one call; returns the reply envelope, or nothing when the call was dropped.
    std::optional<nlohmann::json> call(std::string_view command, const nlohmann::json& args,
                                       std::string_view address = k_cloud, std::string_view engine = k_cloud,
                                       std::string_view key = {}) {
        const nlohmann::json body = {{"id", 7}, {"cmd", command}, {"args", args}};
        // With no key given, the bridge's own key is used, so only the key tests send another.
        const std::string message =
            std::string(key.empty() ? m_bridge.key() : key) + "\n" + std::string(address) + "\ndoc-1\n" + body.dump();
        std::optional<nlohmann::json> reply;
        // The callback runs only when the bridge answers, so a dropped call leaves reply empty.
        m_bridge.receive(message, engine, "main", [&](std::string envelope) { reply = nlohmann::json::parse(envelope); });
        return reply;
    }

    // Envelope of a refused call, with id 7, the id every call here sends.
    static nlohmann::json failure(std::string_view text) { return {{"id", 7}, {"ok", false}, {"error", text}}; }

    GrantTable m_grants;
    CommandRouter m_router;
    fakes::FakeDesktop m_desktop;
    std::vector<std::string> m_log;
    // Declared last because members are built in declaration order and the bridge holds the router
    // and writes to m_log. Calls from the local address given here are routed too, as the first
    // test shows.
    PageBridge m_bridge{m_router, make_bridge_key(), "quorvel://localhost",
                        [this](std::string_view line) { m_log.emplace_back(line); }};
};

TEST_F(PageBridgeTest, RoutesAGrantedCallAndAnswersWithItsValue) {
    const auto reply = call("plugin:opener|open_url", {{"url", "https://elsewhere.example/x"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (nlohmann::json{{"id", 7}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(m_desktop.opened, std::vector<std::string>{"https://elsewhere.example/x"});
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "mailto:a@b.example"}}, "quorvel://localhost/index.html",
                     "quorvel://localhost/index.html"));
    EXPECT_EQ(m_desktop.opened.size(), 2u);
}

TEST_F(PageBridgeTest, RefusalsAndDecodingFailuresReachThePageAsText) {
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string text;
    };
    // Names lacking the "plugin:" prefix are unknown, and listening and revealing are not granted.
    // An unregistered plugin's command is named without its prefix. Argument errors name the key
    // and the expected type, a list in place of an object fails whole, and a mistyped optional
    // "with" fails like a required key.
    const Case cases[] = {
        {"open_url", {{"url", "https://x/"}}, "Command open_url not found"},
        {"plugin:event|listen", {}, "Command plugin:event|listen not allowed by ACL"},
        {"plugin:opener|reveal_item_in_dir", {{"paths", {"/home/ann"}}},
         "Command plugin:opener|reveal_item_in_dir not allowed by ACL"},
        {"plugin:dialog|save", {}, "Command save not found"},
        {"plugin:opener|open_url", {}, "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"plugin:opener|open_url", {{"url", 5}}, "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"plugin:opener|open_url", nlohmann::json::array(), "invalid args `url` for command `open_url`: invalid type: sequence, expected a map"},
        {"plugin:opener|open_url", {{"url", "https://x/"}, {"with", true}}, "invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a string"},
        {"plugin:opener|open_url", {{"url", "HTTPS://x/"}}, "Not allowed to open url HTTPS://x/"},
        {"plugin:opener|open_url", {{"url", "https://x/"}, {"with", "firefox"}}, "Not allowed to open url https://x/ with firefox"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.command, c.args), failure(c.text)) << c.command << " " << c.args.dump();
    }
    EXPECT_TRUE(m_desktop.opened.empty());
}

TEST_F(PageBridgeTest, SystemFailuresCarryTheSystemsMessage) {
    m_desktop.open_error = "No application is registered as handling this file";
    // The fake's open fails with this text, which the page receives unchanged.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "tel:+1555"}}),
              failure("No application is registered as handling this file"));
}

TEST_F(PageBridgeTest, CallsThatCannotBeAttributedAreRefused) {
    // The page says it is the cloud page while the engine shows another origin.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://x/"}}, k_cloud, "https://elsewhere.example/"),
              failure("Command plugin:opener|open_url not allowed by ACL"));
    // about:blank agrees with itself but holds no grant.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://x/"}}, "about:blank", "about:blank"),
              failure("Command plugin:opener|open_url not allowed by ACL"));
    EXPECT_TRUE(m_desktop.opened.empty());
}

TEST_F(PageBridgeTest, CallsWithAWrongKeyAreDroppedAndTheKeyIsNeverLogged) {
    EXPECT_GE(m_bridge.key().size(), 32u);
    EXPECT_NE(m_bridge.key(), make_bridge_key());
    const std::string wrong(m_bridge.key().size(), '0');
    // A full-length wrong key and a short one both get no reply at all.
    EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "https://x/"}}, k_cloud, k_cloud, wrong));
    EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "https://x/"}}, k_cloud, k_cloud, "short"));
    EXPECT_TRUE(m_desktop.opened.empty());
    // One log line is written per dropped call, and neither contains the key.
    ASSERT_EQ(m_log.size(), 2u);
    for (const std::string& line : m_log) {
        EXPECT_EQ(line, "bridge: dropped a call with an invalid key");
        EXPECT_EQ(line.find(m_bridge.key()), std::string::npos);
    }
}

TEST(BridgeMessage, MalformedMessagesDoNotDecode) {
    // Each text fails at a different step: too few lines, incomplete JSON, a list for a body, no
    // id, a negative id, a non-string command, or a byte that is not valid UTF-8.
    for (const char* text : {"", "key", "key\nhref", "k\nh\nd", "k\nh\nd\n{", "k\nh\nd\n[]", "k\nh\nd\n{\"cmd\":\"x\"}",
                             "k\nh\nd\n{\"id\":-1,\"cmd\":\"x\"}", "k\nh\nd\n{\"id\":1,\"cmd\":5}", "k\nh\nd\n\xff"}) {
        EXPECT_FALSE(decode_bridge_message(text)) << text;
    }
    const auto ok = decode_bridge_message("k\nhttps://a/\nd\n{\"id\":3,\"cmd\":\"plugin:x|y\",\"headers\":{\"Path\":\"a\"}}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, 3u);
    EXPECT_TRUE(ok->args.is_null());
    EXPECT_EQ(ok->document, "d");
    // Absent args decode as null, and header names come back in lower case.
    EXPECT_EQ(ok->headers, (std::map<std::string, std::string>{{"path", "a"}}));
}

TEST(BridgeMessage, APieceOfALargerBodyNamesItsSessionAndPlace) {
    const auto request = [](std::map<std::string, std::string> extra, std::string body) {
        std::map<std::string, std::string> headers = {{"quorvel-key", "k"}, {"quorvel-page", "https://a/"},
                                                      {"quorvel-document", "d"}, {"quorvel-id", "4"}, {"path", "p"}};
        // std::map::merge keeps the base entry when a key is already present. Every extra key here
        // is new.
        headers.merge(extra);
        return decode_bridge_request("quorvel-ipc://localhost/plugin%3Afs%7Cwrite_file", headers, std::move(body));
    };
    const auto whole = request({}, "abc");
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->piece);
    // Offset 4 plus the three body bytes ends at 7, exactly the total.
    const auto piece = request({{"quorvel-session", "s"}, {"quorvel-offset", "4"}, {"quorvel-total", "7"}}, "abc");
    ASSERT_TRUE(piece);
    ASSERT_TRUE(piece->piece);
    EXPECT_EQ(piece->piece->session, "s");
    EXPECT_EQ(piece->piece->offset, 4u);
    EXPECT_EQ(piece->piece->total, 7u);
    // The bridge's own headers are taken out, leaving only "path" for the command.
    EXPECT_EQ(piece->headers, (std::map<std::string, std::string>{{"path", "p"}}));
    // Refused: no offset, a negative offset, offset 5 with three bytes ending at 8 past 7, an
    // offset equal to the total, and a total that is not a number.
    const std::map<std::string, std::string> malformed[] = {
        {{"quorvel-session", "s"}, {"quorvel-total", "7"}},
        {{"quorvel-session", "s"}, {"quorvel-offset", "-1"}, {"quorvel-total", "7"}},
        {{"quorvel-session", "s"}, {"quorvel-offset", "5"}, {"quorvel-total", "7"}},  // past the end
        {{"quorvel-session", "s"}, {"quorvel-offset", "7"}, {"quorvel-total", "7"}},
        {{"quorvel-session", "s"}, {"quorvel-offset", "0"}, {"quorvel-total", "x"}},
    };
    for (const auto& headers : malformed) EXPECT_FALSE(request(headers, "abc")) << headers.begin()->second;
    // An empty piece is refused even at offset 0.
    EXPECT_FALSE(request({{"quorvel-session", "s"}, {"quorvel-offset", "0"}, {"quorvel-total", "7"}}, ""));
}

// "{"a":" repeated `depth` times around a value: a call nested that deep.
std::string nested_args(std::size_t depth) {
    // Depth 2 gives {"a":{"a":1}}.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text.append(depth, '}');
    return text;
}

TEST_F(PageBridgeTest, DeeplyNestedCallsAreRefusedWithoutBeingBuiltAndUncheckedOnesAreNotRead) {
    const auto send = [&](std::string_view key, std::size_t depth) {
        // The body object around args adds one level of nesting.
        const std::string message = std::string(key) + "\n" + std::string(k_cloud) +
                                    "\ndoc-1\n{\"id\":7,\"cmd\":\"plugin:opener|open_url\",\"args\":" +
                                    nested_args(depth) + "}";
        std::optional<nlohmann::json> reply;
        m_bridge.receive(message, k_cloud, "main", [&](std::string envelope) { reply = nlohmann::json::parse(envelope); });
        return reply;
    };
    // Far deeper than any stack would take, were the value built, copied or freed by recursion.
    const auto deep = send(m_bridge.key(), 200000);
    ASSERT_TRUE(deep);
    EXPECT_EQ(*deep, failure("the call is nested more than 64 levels deep"));
    // At the bound the arguments still decode (and fail on their own terms).
    const auto at_bound = send(m_bridge.key(), k_max_call_depth - 1);
    ASSERT_TRUE(at_bound);
    // With the body's level added, the call is exactly k_max_call_depth deep. The args hold no
    // url, so the call fails on decoding instead.
    EXPECT_NE(*at_bound, failure("the call is nested more than 64 levels deep"));
    // Without the key nothing of it is parsed: it is dropped as such.
    m_log.clear();
    EXPECT_FALSE(send("0123", 200000));
    // The key is checked before the body is parsed, so the deep text yields only the drop line.
    EXPECT_EQ(m_log, std::vector<std::string>{"bridge: dropped a call with an invalid key"});
    EXPECT_TRUE(m_desktop.opened.empty());
}

TEST_F(PageBridgeTest, ARequestIsJudgedByItsHeadBeforeItsBodyIsRead) {
    const auto admits = [&](std::map<std::string, std::string> extra, std::string key = {}) {
        std::map<std::string, std::string> headers = {{"quorvel-key", key.empty() ? m_bridge.key() : key},
                                                      {"quorvel-page", std::string(k_cloud)},
                                                      {"quorvel-document", "d"},
                                                      {"quorvel-id", "4"}};
        // operator[] overwrites, unlike merge above, so a case can replace the key or the id.
        for (auto& [name, value] : extra) headers[name] = value;
        return m_bridge.admits_request("quorvel-ipc://localhost/plugin%3Afs%7Cwrite_file", headers);
    };
    const std::string cap = std::to_string(k_max_request_body);
    const std::string over = std::to_string(k_max_request_body + 1);
    EXPECT_TRUE(admits({}));
    // A declared length equal to k_max_request_body is admitted, and one more is refused below.
    EXPECT_TRUE(admits({{"content-length", cap}}));
    // A nine-byte piece at offset 0 exactly fills its total of 9.
    EXPECT_TRUE(admits({{"quorvel-session", "s"}, {"quorvel-offset", "0"}, {"quorvel-total", "9"},
                        {"content-length", "9"}}));
    // All refused before any body is read: a length over the cap, one too large for 64 bits, a
    // negative one, a non-numeric id, a ten-byte piece ending past its total of 9, and an offset
    // already at the total.
    const std::map<std::string, std::string> refused[] = {
        {{"content-length", over}},
        {{"content-length", "18446744073709551616"}},
        {{"content-length", "-1"}},
        {{"quorvel-id", "x"}},
        {{"quorvel-session", "s"}, {"quorvel-offset", "0"}, {"quorvel-total", "9"}, {"content-length", "10"}},
        {{"quorvel-session", "s"}, {"quorvel-offset", "9"}, {"quorvel-total", "9"}},
    };
    for (const auto& headers : refused) EXPECT_FALSE(admits(headers)) << headers.begin()->first;
    m_log.clear();
    // A guessed key and the true key with one extra character are each refused and logged once.
    EXPECT_FALSE(admits({}, "guessed"));
    EXPECT_FALSE(admits({}, m_bridge.key() + "0"));
    EXPECT_EQ(m_log, (std::vector<std::string>{"bridge: dropped a call with an invalid key",
                                               "bridge: dropped a call with an invalid key"}));
}

TEST(BridgeMessage, RepliesAreValidJsonEvenForInvalidUtf8Texts) {
    // The text holds a byte that is not valid UTF-8. The envelope must still parse, with that byte
    // replaced by a valid sequence.
    const std::string envelope = reply_envelope(1, Unexpected<std::string>("bad \xff byte"));
    EXPECT_EQ(nlohmann::json::parse(envelope)["error"], "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace quorvel

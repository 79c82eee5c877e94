#include <gtest/gtest.h>

#include "bridge/download_name.h"
#include "bridge/notification_service.h"
#include "bridge/toast_text.h"
#include "core/utf8.h"

namespace quorvel {
namespace {

class Notifications : public ::testing::Test {
protected:
    CommandResult call(std::string command, nlohmann::json args, std::string document = "first") {
        CommandCall call;
        call.document = std::move(document);
        call.command = "plugin:notification|" + command;
        call.args = std::move(args);
        call.caller = {Caller::Kind::remote, "https://studio.quorvel.com/"};
        call.window_label = "main";
        std::optional<CommandResult> result;
        m_router.dispatch(std::move(call), [&](CommandResult r) { result = std::move(r); });
        return *result;
    }

    struct Shown {
        Toast toast;
        std::function<void(std::string)> on_action;
    };
    std::vector<Shown> m_shown;
    std::vector<std::pair<std::uint64_t, nlohmann::json>> m_emitted;
    std::vector<std::string> m_addressees;
    GrantTable m_grants = *build_grant_table("https://studio.quorvel.com");
    CommandRouter m_router{m_grants};
    NotificationService m_service{{
        .show = [this](Toast toast, std::function<void(std::string)> on_action) {
            m_shown.push_back({std::move(toast), std::move(on_action)});
        },
        .emit = [this](const std::string&, const std::string& document, std::uint64_t channel, nlohmann::json payload) {
            m_emitted.emplace_back(channel, std::move(payload));
            m_addressees.push_back(document);
        },
        .product_name = "Quorvel Cloud",
    }};
    void SetUp() override { m_service.add_commands(m_router); }
};

TEST_F(Notifications, ToastsCarryTitleBodyAndTheProductNameByDefault) {
    EXPECT_EQ(call("notify", {{"options", {{"title", "Done"}}}}), nlohmann::json(nullptr));
    EXPECT_EQ(call("notify", {{"options", {{"body", "Your image is ready"}, {"sound", "complete"}}}}), nlohmann::json(nullptr));
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(m_shown[0].toast.title, "Done");
    EXPECT_FALSE(m_shown[0].toast.body);
    EXPECT_EQ(m_shown[1].toast.title, "Quorvel Cloud");
    EXPECT_EQ(m_shown[1].toast.body, "Your image is ready");
    EXPECT_EQ(m_shown[1].toast.sound, "complete");
    EXPECT_FALSE(m_shown[0].on_action) << "nobody listens: no response is awaited";
}

TEST_F(Notifications, ActionsReachListenersWithTheirPayload) {
    ASSERT_TRUE(call("notify", {{"options", {{"title", "Early"}}}}));
    EXPECT_EQ(call("register_listener", {{"event", "actionPerformed"}, {"handler", {{"__channel", 9}}}}), nlohmann::json(nullptr));
    ASSERT_TRUE(call("register_action_types", {{"types", {{{"id", "image"}, {"actions", {{{"id", "open"}, {"title", "Open"}}}}}}}}));
    ASSERT_TRUE(call("notify", {{"options", {{"title", "Done"}, {"actionTypeId", "image"}}}}));
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_FALSE(m_shown[0].on_action) << "shown before any listener: never reports";
    ASSERT_EQ(m_shown[1].toast.buttons.size(), 1u);
    EXPECT_EQ(m_shown[1].toast.buttons[0].title, "Open");
    m_shown[1].on_action("tap");
    m_shown[1].on_action("open");
    ASSERT_EQ(m_emitted.size(), 2u);
    EXPECT_EQ(m_emitted[0].first, 9u);
    EXPECT_EQ(m_emitted[0].second, (nlohmann::json{{"actionId", "tap"}, {"inputValue", nullptr},
                                                   {"notification", {{"title", "Done"}, {"actionTypeId", "image"}}}}));
    EXPECT_EQ(m_emitted[1].second["actionId"], "open");

    EXPECT_TRUE(call("remove_listener", {{"event", "actionPerformed"}, {"channelId", 9}}));
    m_shown[1].on_action("tap");
    EXPECT_EQ(m_emitted.size(), 2u);
}

TEST_F(Notifications, ResponsesGoOnlyToTheDocumentThatShowedTheToast) {
    // The same channel number in two documents of the window, as after a navigation.
    ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", {{"__channel", 3}}}}, "old"));
    ASSERT_TRUE(call("notify", {{"options", {{"title", "From the old page"}}}}, "old"));
    ASSERT_TRUE(call("notify", {{"options", {{"title", "From a page nobody listens in"}}}}, "silent"));
    ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", {{"__channel", 3}}}}, "new"));
    ASSERT_TRUE(call("notify", {{"options", {{"title", "From the new page"}}}}, "new"));
    ASSERT_EQ(m_shown.size(), 3u);
    EXPECT_FALSE(m_shown[1].on_action) << "its own document does not listen";

    m_shown[0].on_action("tap");
    m_shown[2].on_action("tap");
    EXPECT_EQ(m_addressees, (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(m_emitted[0].second["notification"]["title"], "From the old page");

    // A document removes only its own listener.
    ASSERT_TRUE(call("remove_listener", {{"event", "actionPerformed"}, {"channelId", 3}}, "new"));
    m_shown[0].on_action("tap");
    m_shown[2].on_action("tap");
    EXPECT_EQ(m_addressees, (std::vector<std::string>{"old", "new", "old"}));
}

TEST(ToastText, IsCutAtTheStartOfACharacterToWhatTheBusCarries) {
    EXPECT_EQ(toast_text("Done", 4), "Done");
    EXPECT_EQ(toast_text("Done!", 4), "Done");
    EXPECT_EQ(toast_text("ab\xE2\x82\xAC", 3), "ab");  // the euro sign does not fit whole
    EXPECT_EQ(toast_text("ab\xE2\x82\xAC", 4), "ab");
    EXPECT_EQ(toast_text("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
    const std::string huge(48u << 20, '<');
    EXPECT_EQ(toast_body(huge, BodyFormat::text).size(), k_max_toast_body_bytes);
    EXPECT_EQ(toast_body(huge, BodyFormat::markup).size(), 4 * k_max_toast_body_bytes);  // "&lt;" each
}

TEST(ToastBody, ShowsExactlyWhatThePageWrote) {
    struct Case {
        std::string_view body;
        std::string_view as_text;
        std::string_view as_markup;
    };
    const Case cases[] = {
        {"Your image is ready", "Your image is ready", "Your image is ready"},
        {"<b>bold</b>", "<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"<a href=\"https://elsewhere.example/\">win</a>", "<a href=\"https://elsewhere.example/\">win</a>",
         "&lt;a href=\"https://elsewhere.example/\"&gt;win&lt;/a&gt;"},
        {"<img src=file:///etc/passwd>", "<img src=file:///etc/passwd>", "&lt;img src=file:///etc/passwd&gt;"},
        {"Tom & Jerry &amp; co", "Tom & Jerry &amp; co", "Tom &amp; Jerry &amp;amp; co"},
        {"it's \"quoted\"", "it's \"quoted\"", "it's \"quoted\""},
        {"\xC3\xA9t\xC3\xA9 < \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 < \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 &lt; \xE2\x82\xAC"},
        {"bad \xFF<", "bad \xEF\xBF\xBD<", "bad \xEF\xBF\xBD&lt;"},  // never invalid UTF-8 on the bus
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toast_body(c.body, BodyFormat::text), c.as_text) << c.body;
        EXPECT_EQ(toast_body(c.body, BodyFormat::markup), c.as_markup) << c.body;
    }
}

TEST_F(Notifications, CommandsAnswerAsThisPlatformDoes) {
    EXPECT_EQ(call("request_permission", {}), nlohmann::json("granted"));
    EXPECT_EQ(call("is_permission_granted", {}), nlohmann::json(true));
    EXPECT_EQ(call("remove_active", {}), nlohmann::json(nullptr));
    for (const char* name : {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                             "get_pending", "list_channels", "permission_state", "show"}) {
        EXPECT_EQ(call(name, {}).error(), "Command " + std::string(name) + " not found");
    }
    EXPECT_EQ(call("notify", {{"options", {{"title", 5}}}}).error(),
              "invalid args `options` for command `notify`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(call("notify", {{"options", {{"id", 1LL << 40}}}}).error(),
              "invalid args `options` for command `notify`: invalid value: 1099511627776, expected i32");
    EXPECT_EQ(call("register_listener", {{"event", "actionPerformed"}}).error(),
              "invalid args `handler` for command `register_listener`: command register_listener missing required key handler");
    EXPECT_TRUE(m_shown.empty());
}

TEST(DownloadName, SuggestedNamesBecomeSafeAndUnique) {
    EXPECT_EQ(safe_download_name("cat.png"), "cat.png");
    EXPECT_EQ(safe_download_name("../../etc/passwd"), "passwd");
    EXPECT_EQ(safe_download_name("C:\\Users\\x\\evil.exe"), "evil.exe");
    EXPECT_EQ(safe_download_name(""), "download");
    EXPECT_EQ(safe_download_name(".."), "download");
    EXPECT_EQ(safe_download_name("a\nb\x01.txt"), "ab.txt");
    const auto taken = [](const std::vector<std::string>& names) {
        return [names](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    };
    EXPECT_EQ(unique_download_name("cat.png", 255, taken({})), "cat.png");
    EXPECT_EQ(unique_download_name("cat.png", 255, taken({"cat.png"})), "cat (1).png");
    EXPECT_EQ(unique_download_name("cat.png", 255, taken({"cat.png", "cat (1).png"})), "cat (2).png");
    EXPECT_EQ(unique_download_name("README", 255, taken({"README"})), "README (1)");
    EXPECT_EQ(unique_download_name(".bashrc", 255, taken({".bashrc"})), ".bashrc (1)");
    // A name that fits only just: the number takes the end of the stem.
    EXPECT_EQ(unique_download_name("abcdef.png", 10, taken({"abcdef.png"})), "ab (1).png");
    EXPECT_EQ(unique_download_name("abcdef.png", 10, taken({"abcdef.png", "ab (1).png"})), "ab (2).png");
}

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(DownloadName, LongNamesAreShortenedKeepingTheExtension) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    struct Case {
        std::string name;
        std::size_t max;
        std::string fitted;
    };
    const Case cases[] = {
        {"short.png", 255, "short.png"},
        {repeat("a", 251) + ".png", 255, repeat("a", 251) + ".png"},  // fits exactly
        {repeat("a", 300) + ".png", 255, repeat("a", 251) + ".png"},
        {repeat(e, 200) + ".png", 255, repeat(e, 125) + ".png"},      // never half a character
        {repeat(e, 200) + ".png", 254, repeat(e, 125) + ".png"},
        {repeat("\xF0\x9F\x96\xBC", 80) + ".webp", 40, repeat("\xF0\x9F\x96\xBC", 8) + ".webp"},
        {"archive." + repeat("x", 300), 255, "archive." + repeat("x", 247)},  // a long tail is no extension
        {repeat("b", 300) + ".tar.gz", 255, repeat("b", 252) + ".gz"},
        {repeat("c", 300), 255, repeat("c", 255)},
        {"abcdef.extension", 12, "ab.extension"},
        {"abcdef.extension", 10, "abcdef.ext"},  // no room for the stem: the whole name is cut instead
    };
    for (const Case& c : cases) {
        const std::string fitted = fit_download_name(c.name, c.max);
        EXPECT_EQ(fitted, c.fitted) << c.name.size() << " bytes into " << c.max;
        EXPECT_LE(fitted.size(), c.max);
        EXPECT_TRUE(is_valid_utf8(fitted));
    }
}

TEST(DownloadName, PartialNamesFitAndAreKnownAgainOnlyByLaterRuns) {
    const std::string long_name = repeat("\xC3\xA9", 125) + ".png";  // 254 bytes: legal, yet too long to wrap
    const std::string partial = partial_download_name(long_name, 0x1234abcd, 7, 255);
    EXPECT_LE(partial.size(), 255u);
    EXPECT_TRUE(is_valid_utf8(partial));
    EXPECT_TRUE(partial.starts_with('.'));
    EXPECT_EQ(partial_download_name("cat.png", 0x1234abcd, 0xff, 255), ".cat.png.quorvel-1234abcd000000ff.part");

    EXPECT_FALSE(is_leftover_partial_download(partial, 0x1234abcd)) << "this run's own download";
    EXPECT_TRUE(is_leftover_partial_download(partial, 0x99999999));
    for (const char* name : {"cat.png", ".cat.png.part", "cat.png.quorvel-1234abcd000000ff.part",
                             ".cat.png.quorvel-1234ABCD000000FF.part", ".cat.png.quorvel-1234abcd00000ff.part",
                             ".cat.png.other-1234abcd000000ff.part", ".quorvel-1234abcd000000ff.part"}) {
        EXPECT_FALSE(is_leftover_partial_download(name, 0x99999999)) << name;
    }
}

}  // namespace
}  // namespace quorvel

// The program's toasts against a stand-in of the system's toast classes, registered in the
// test prefix under their real names: what the system is given, and where activations go.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/notification_service.h"
#include "platform/win32/application_id.h"
#include "platform/win32/desktop_notifier.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

constexpr const wchar_t* k_classes[] = {L"Windows.UI.Notifications.ToastNotificationManager",
                                        L"Windows.UI.Notifications.ToastNotification",
                                        L"Windows.Data.Xml.Dom.XmlDocument"};
constexpr const wchar_t* k_class_keys = L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\";

// GetModuleFileNameW with no module gives this executable's path. The returned length bounds the
// string, and parent_path drops the file name.
std::filesystem::path beside_program(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path() / name;
}

// For each class, writes DllPath and then ActivationType and Threading as 0. RegSetKeyValueW
// creates the subkey when it is missing.
void register_stand_in(const std::filesystem::path& dll) {
    for (const wchar_t* name : k_classes) {
        const std::wstring key = std::wstring(k_class_keys) + name;
        const std::wstring value = dll.wstring();
        const DWORD zero = 0;
        // REG_SZ sizes are in bytes and include the terminator, so a 40-character path takes (40 +
        // 1) * 2 = 82 bytes.
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DllPath", REG_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ActivationType", REG_DWORD, &zero, sizeof zero),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Threading", REG_DWORD, &zero, sizeof zero),
                  ERROR_SUCCESS);
    }
}

// Results are ignored, so running it again after a test has already unregistered, as TearDown
// does, is harmless.
void unregister_stand_in() {
    for (const wchar_t* name : k_classes) RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(k_class_keys) + name).c_str());
}

// The stand-in's own test entry points.
struct StandIn {
    HMODULE module = nullptr;
    unsigned (*count)() = nullptr;
    // shown() relies on a null buffer of capacity 0 returning the full length, and on a filled
    // buffer returning the length written.
    unsigned (*text)(unsigned, int, wchar_t*, unsigned) = nullptr;
    // Tests expect 1 back for each activation.
    int (*activate)(unsigned, const wchar_t*) = nullptr;
    void (*forget)() = nullptr;

    // The cast through void* turns the FARPROC into the member's own pointer type. A missing
    // export fails the test and returns from find only.
    template <typename F>
    void find(F& function, const char* name) {
        function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        ASSERT_NE(function, nullptr) << name;
    }

    // The first call, with no buffer, yields the length. One more place holds the terminator, and
    // the second call's result trims it: a length of 5 gives a buffer of 6, resized to 5.
    std::string shown(unsigned index, int what) const {
        std::wstring buffer(text(index, what, nullptr, 0) + 1, L'\0');
        buffer.resize(text(index, what, buffer.data(), static_cast<unsigned>(buffer.size())));
        return from_wide(buffer);
    }
    // Selector 0 reads the application id the toast was shown under, and 1 reads the toast's XML.
    std::string application_id(unsigned index) const { return shown(index, 0); }
    std::string xml(unsigned index) const { return shown(index, 1); }
};

struct Emitted {
    std::string window, document;
    std::uint64_t channel;
    nlohmann::json payload;
};

// Builds a call as if from window "main" showing `document`; emitted events must carry both of
// these back.
CommandCall call(const std::string& command, nlohmann::json args, const std::string& document = "page-1") {
    CommandCall out;
    out.command = command;
    out.args = std::move(args);
    out.window_label = "main";
    out.document = document;
    return out;
}

class ToastTest : public testing::Test {
protected:
    // Registration comes before loading. forget() comes last because the module is not released
    // here, so toasts recorded by an earlier test would otherwise shift counts and indexes.
    void SetUp() override {
        const auto dll = beside_program(L"toast_stand_in.dll");
        register_stand_in(dll);
        m_stand_in.module = LoadLibraryW(dll.c_str());
        ASSERT_NE(m_stand_in.module, nullptr);
        m_stand_in.find(m_stand_in.count, "stand_in_count");
        m_stand_in.find(m_stand_in.text, "stand_in_text");
        m_stand_in.find(m_stand_in.activate, "stand_in_activate");
        m_stand_in.find(m_stand_in.forget, "stand_in_forget");
        m_stand_in.forget();
    }
    // The service goes first because its show callback uses m_notifier. Unregistering last leaves
    // the next SetUp a fresh registration.
    void TearDown() override {
        m_service.reset();
        m_notifier.reset();
        unregister_stand_in();
    }

    // Built on first use rather than in SetUp, so a test can change the registry before the
    // notifier exists. Emitted events are stored under m_mutex because emitted() may read while
    // another thread appends. The last field is the title used when a toast has none.
    NotificationService& service() {
        if (!m_service) {
            m_notifier = make_desktop_notifier(application_id("com.larkspan.quorvel.cloud"));
            m_service = std::make_unique<NotificationService>(NotificationEnvironment{
                [this](Toast toast, std::function<void(std::string)> on_action) {
                    m_notifier->show(std::move(toast), std::move(on_action));
                },
                [this](const std::string& window, const std::string& document, std::uint64_t channel,
                       nlohmann::json payload) {
                    const std::lock_guard lock(m_mutex);
                    m_emitted.push_back({window, document, channel, std::move(payload)});
                },
                "Quorvel Cloud"});
        }
        return *m_service;
    }

    // Requires a JSON null answer, even when nothing ends up shown.
    void notify(nlohmann::json options, const std::string& document = "page-1") {
        const auto answer = service().notify(call("plugin:notification|notify", {{"options", std::move(options)}}, document));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, nlohmann::json(nullptr));
    }

    // Waits for the toasts' thread to hand the system this many toasts.
    bool shown(unsigned count) {
        // Polls at most 500 times at 10 ms, about five seconds. The final check is an equality, so
        // too many toasts fail as well.
        for (int i = 0; i < 500 && m_stand_in.count() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_stand_in.count() == count;
    }

    std::vector<Emitted> emitted() {
        const std::lock_guard lock(m_mutex);
        return m_emitted;
    }

    StandIn m_stand_in;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<NotificationService> m_service;
    std::mutex m_mutex;
    std::vector<Emitted> m_emitted;
};

TEST_F(ToastTest, PlainToastGoesToTheSystemUnderTheProgramsId) {
    notify({{"title", "Render done"}, {"body", "4 images"}, {"sound", "default"}});
    ASSERT_TRUE(shown(1));
    EXPECT_EQ(m_stand_in.application_id(0), "com.larkspan.quorvel.cloud");
    EXPECT_EQ(m_stand_in.xml(0),
              "<toast><visual><binding template=\"ToastGeneric\"><text>Render done</text><text>4 images</text>"
              "</binding></visual><audio src=\"ms-winsoundevent:Notification.Default\"/></toast>");
    // Without a title the product's name stands in.
    notify({{"body", "b"}});
    ASSERT_TRUE(shown(2));
    EXPECT_NE(m_stand_in.xml(1).find("<text>Quorvel Cloud</text><text>b</text>"), std::string::npos);
}

TEST_F(ToastTest, ButtonsAndClicksReachThePageThatAsked) {
    // The type "job" has two buttons; the second has an empty id and still gets a button of its
    // own.
    ASSERT_TRUE(service()
                    .register_action_types(call("plugin:notification|register_action_types",
                                                {{"types", {{{"id", "job"},
                                                             {"actions", {{{"id", "open"}, {"title", "Open"}},
                                                                          {{"id", ""}, {"title", "Nothing"}}}}}}}}))
                    .has_value());
    ASSERT_TRUE(service()
                    .register_listener(call("plugin:notification|register_listener",
                                            {{"event", "actionPerformed"}, {"handler", {{"__channel", 7}}}}))
                    .has_value());
    notify({{"title", "t"}, {"actionTypeId", "job"}});
    ASSERT_TRUE(shown(1));
    // Each button's arguments are "action:" followed by its id, so the empty id becomes the bare
    // "action:".
    EXPECT_NE(m_stand_in.xml(0).find("<actions><action content=\"Open\" arguments=\"action:open\" "
                                     "activationType=\"foreground\"/><action content=\"Nothing\" "
                                     "arguments=\"action:\" activationType=\"foreground\"/></actions>"),
              std::string::npos);

    // The toast itself, then each button, as the system reports them.
    EXPECT_EQ(m_stand_in.activate(0, L""), 1);
    EXPECT_EQ(m_stand_in.activate(0, L"action:open"), 1);
    EXPECT_EQ(m_stand_in.activate(0, L"action:"), 1);
    const auto sent = emitted();
    ASSERT_EQ(sent.size(), 3u);
    // Empty arguments, a tap on the toast itself, come back as "tap", and "action:" comes back as
    // an empty id, in activation order.
    const char* expected[] = {"tap", "open", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].window, "main");
        EXPECT_EQ(sent[i].document, "page-1");
        EXPECT_EQ(sent[i].channel, 7u);
        EXPECT_EQ(sent[i].payload["actionId"], expected[i]);
        EXPECT_EQ(sent[i].payload["notification"]["actionTypeId"], "job");
    }
}

TEST_F(ToastTest, AnActivationAfterThePageLeftIsAddressedToTheOldPageOnly) {
    ASSERT_TRUE(service()
                    .register_listener(call("plugin:notification|register_listener",
                                            {{"event", "actionPerformed"}, {"handler", 3}}))
                    .has_value());
    notify({{"title", "t"}});
    ASSERT_TRUE(shown(1));
    // The window shows another page, which listens too.
    ASSERT_TRUE(service()
                    .register_listener(call("plugin:notification|register_listener",
                                            {{"event", "actionPerformed"}, {"handler", 3}}, "page-2"))
                    .has_value());
    m_stand_in.activate(0, L"");
    const auto sent = emitted();
    ASSERT_EQ(sent.size(), 1u);
    // Deliveries to a document the window no longer shows are dropped on the way to the page.
    EXPECT_EQ(sent[0].document, "page-1");
}

TEST_F(ToastTest, HostileTextIsEscapedAndLongTextCutAsEverywhere) {
    // Quotes, a tag fragment, an existing entity, an angle bracket, an apostrophe, two control
    // bytes, a tab, a newline and a lone 0xff byte that is not valid UTF-8.
    const std::string hostile = "\"/><action arguments=\"x\"/>&amp;<'\x01\x1f\t\n" + std::string("\xff", 1);
    const std::string long_text(100000, 'w');
    notify({{"title", hostile}, {"body", long_text}, {"icon", "a\"b"}, {"sound", "x\"/><y"}});
    ASSERT_TRUE(shown(1));
    const std::string xml = m_stand_in.xml(0);
    // Each markup character becomes its entity, including the one in the input's "&amp;", which
    // therefore reads "&amp;amp;". Both control bytes and the lone 0xff each become the same
    // three-byte sequence, while tab and newline stay.
    EXPECT_NE(xml.find("<text>&quot;/&gt;&lt;action arguments=&quot;x&quot;/&gt;&amp;amp;&lt;&apos;\xEF\xBF\xBD\xEF\xBF\xBD\t\n"
                       "\xEF\xBF\xBD</text>"),
              std::string::npos)
        << xml.substr(0, 300);
    // The 100000-character body is cut to 64 * 1024 = 65536 characters.
    EXPECT_NE(xml.find("<text>" + std::string(64 * 1024, 'w') + "</text>"), std::string::npos);
    EXPECT_NE(xml.find("src=\"a&quot;b\""), std::string::npos);
    EXPECT_NE(xml.find("src=\"ms-winsoundevent:x&quot;/&gt;&lt;y\""), std::string::npos);
    // There is no actions element at all: the toast has no action type, and the escaped text
    // cannot open one.
    EXPECT_EQ(xml.find("<action "), std::string::npos);
}

TEST_F(ToastTest, WithoutTheSystemsClassesNotifyStillAnswers) {
    // Removed before service() first runs, so the notifier is made without the classes.
    unregister_stand_in();
    ASSERT_TRUE(service()
                    .register_listener(call("plugin:notification|register_listener",
                                            {{"event", "actionPerformed"}, {"handler", 3}}))
                    .has_value());
    notify({{"title", "nobody shows this"}});
    notify({{"title", "nor this"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_stand_in.count(), 0u);
    EXPECT_TRUE(emitted().empty());
}

}  // namespace
}  // namespace quorvel::win32

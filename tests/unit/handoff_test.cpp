#include <gtest/gtest.h>

#include "shell/handoff.h"
#include "shell/handoff_frame.h"
#include "shell/instance_names.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

const std::string k_fffd = "\xEF\xBF\xBD";

TEST(Handoff, NamesAreFormedFromTheIdentifier) {
    const InstanceNames names = instance_names("com.larkspan.quorvel.cloud");
    EXPECT_EQ(names.mutex, "com.larkspan.quorvel.cloud-sim");
    EXPECT_EQ(names.window_class, "com.larkspan.quorvel.cloud-sic");
    EXPECT_EQ(names.window_title, "com.larkspan.quorvel.cloud-siw");
}

TEST(Handoff, CommandLinesSurviveTheRoundTrip) {
    const SecondLaunch cases[] = {
        {"/home/ann", {"/opt/quorvel/quorvel-cloud"}},
        {"/home/ann/My Pictures", {"quorvel-cloud", "two words", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"}},
        {"/tmp", {"quorvel-cloud", "", "after empty", ""}},
        {"C:\\Users\\Ann", {"C:\\Program Files\\Quorvel\\quorvel.exe", "\"quoted\"", "back\\slash\\", "a|b"}},
        {"", {"quorvel-cloud"}},
        {"/", {}},
    };
    for (const SecondLaunch& launch : cases) {
        const std::string payload = encode_handoff(launch.working_dir, launch.arguments);
        EXPECT_EQ(decode_handoff(k_handoff_kind, payload), launch) << launch.working_dir;
    }
}

TEST(Handoff, PayloadIsTheDirectoryThenNulAndArgumentPerArgument) {
    const std::vector<std::string> arguments = {"quorvel-cloud", "", "x y"};
    EXPECT_EQ(encode_handoff("/home/ann", arguments), "/home/ann\0quorvel-cloud\0\0x y"s);
}

TEST(Handoff, InvalidTextIsReplacedWhenEncoding) {
    // UTF-16 (the Windows command line): unpaired surrogates become U+FFFD, pairs are kept.
    const std::vector<std::u16string> wide = {u"a\xD800z", u"\xDC00", u"\xD83D\xDE00", u"\xDE00\xD83D"};
    const std::string payload = encode_handoff(u"C:\\dir\xDBFF", wide);
    EXPECT_EQ(payload,
              "C:\\dir" + k_fffd + "\0a"s + k_fffd + "z\0"s + k_fffd + "\0\xF0\x9F\x98\x80\0"s + k_fffd + k_fffd);
    EXPECT_EQ(decode_handoff(k_handoff_kind, payload),
              (SecondLaunch{"C:\\dir" + k_fffd, {"a" + k_fffd + "z", k_fffd, "\xF0\x9F\x98\x80", k_fffd + k_fffd}}));
    // Native byte strings (the Linux command line): ill-formed UTF-8 replaced per maximal subpart.
    const std::vector<std::string> bytes = {"\xE2\x82x", "\xFF"};
    EXPECT_EQ(encode_handoff("/d\xC3", bytes), "/d" + k_fffd + "\0"s + k_fffd + "x\0"s + k_fffd);
}

TEST(Handoff, ReceivedPayloadsAreDecodedByKind) {
    struct Case {
        const char* what;
        std::uint64_t kind;
        std::string payload;
        std::optional<SecondLaunch> expected;
    };
    const Case cases[] = {
        {"1543 without separator", 1543, "/home/ann", SecondLaunch{"/home/ann", {}}},
        {"1543 empty", 1543, "", SecondLaunch{"", {}}},
        {"1543 keeps empty pieces", 1543, "\0\0a\0"s, SecondLaunch{"", {"", "a", ""}}},
        {"1543 keeps bars", 1543, "/d|x\0a|b"s, SecondLaunch{"/d|x", {"a|b"}}},
        {"1543 ill-formed UTF-8", 1543, "/d\xC3\0\xE2\x82\0x"s, SecondLaunch{"/d" + k_fffd, {k_fffd, "x"}}},
        {"1542 with NUL and trailing bytes", 1542, "C:\\work|app.exe|--flag\0ignored|more"s,
         SecondLaunch{"C:\\work", {"app.exe", "--flag"}}},
        {"1542 without NUL", 1542, "/w||b", SecondLaunch{"/w", {"", "b"}}},
        {"1542 NUL first", 1542, "\0/w|a"s, SecondLaunch{"", {}}},
        {"other kind", 1544, "/home/ann\0app"s, std::nullopt},
        {"kind 0", 0, "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_handoff(c.kind, c.payload), c.expected) << c.what;
}

TEST(HandoffFrame, ReaderCollectsOneFrameAcrossReads) {
    const std::string frame = frame_handoff(1543, "/home/ann\0app"s);
    ASSERT_EQ(frame.size(), 12u + 13u);
    EXPECT_EQ(frame.substr(0, 12), "\x07\x06\0\0\0\0\0\0\x0D\0\0\0"s);

    FrameReader reader;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        ASSERT_EQ(reader.feed(frame.substr(i, 1)), FrameReader::State::reading) << i;
    }
    ASSERT_EQ(reader.feed(frame.substr(frame.size() - 1)), FrameReader::State::complete);
    EXPECT_EQ(reader.kind(), 1543u);
    EXPECT_EQ(reader.payload(), "/home/ann\0app"s);

    FrameReader empty;
    EXPECT_EQ(empty.feed(frame_handoff(1542, "")), FrameReader::State::complete);
    EXPECT_EQ(empty.payload(), "");
}

TEST(HandoffFrame, ReaderRefusesOversizedAndOverlongFrames) {
    FrameReader too_long;
    EXPECT_EQ(too_long.feed("\x07\x06\0\0\0\0\0\0\x01\0\x10\0"s), FrameReader::State::refused);  // 1 MiB + 1
    FrameReader trailing;
    EXPECT_EQ(trailing.feed(frame_handoff(1543, "ab") + "c"), FrameReader::State::refused);
    FrameReader at_limit;
    EXPECT_EQ(at_limit.feed(std::string("\x07\x06\0\0\0\0\0\0\0\0\x10\0"s)), FrameReader::State::reading);
}

TEST(HandoffFrame, AConnectionsTokenGoesWithItsOwnMessageOnly) {
    const std::string token = frame_handoff(1544, "launcher_TIME7");
    const std::string message = frame_handoff(1543, "/home/ann\0app"s);

    ConnectionReader both;  // byte by byte, as a slow socket gives them
    const std::string bytes = token + message;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        ASSERT_EQ(both.feed(bytes.substr(i, 1)), ConnectionReader::State::reading) << i;
    }
    ASSERT_EQ(both.feed(bytes.substr(bytes.size() - 1)), ConnectionReader::State::complete);
    EXPECT_EQ(both.activation_token(), "launcher_TIME7");
    EXPECT_EQ(both.kind(), 1543u);
    EXPECT_EQ(both.payload(), "/home/ann\0app"s);

    ConnectionReader message_only;
    EXPECT_EQ(message_only.feed(message), ConnectionReader::State::complete);
    EXPECT_EQ(message_only.activation_token(), std::nullopt);

    ConnectionReader token_only;  // a token alone is never a message
    EXPECT_EQ(token_only.feed(token), ConnectionReader::State::reading);

    for (const std::string& refused : {token + token + message, token + message + "x", message + token}) {
        ConnectionReader reader;
        EXPECT_EQ(reader.feed(refused), ConnectionReader::State::refused);
        EXPECT_EQ(reader.feed(message), ConnectionReader::State::refused);
    }
}

}  // namespace
}  // namespace quorvel

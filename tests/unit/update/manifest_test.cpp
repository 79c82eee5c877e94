/*
 * Tests that decode_manifest accepts an updater release written either flat (one url and signature
 * at top level) or per platform (a `platforms` map of entries), and that it refuses malformed
 * releases with exact bad_manifest messages. entry_for then looks up the download entry for a
 * platform key. The date tests check that parse_rfc3339 and to_rfc3339 round-trip valid timestamps
 * into a canonical spelling, and that malformed timestamps are refused.
 */
#include <gtest/gtest.h>

#include "update/manifest.h"
#include "update/rfc3339.h"

namespace quorvel::update {
namespace {

using Json = nlohmann::json;

// Builds one platform entry; the default address has a scheme so it decodes, while passing "no
// scheme" triggers the `Bad scheme` refusal below.
Json platform_entry(const char* url = "https://dl.example/app.exe") {
    return {{"url", url}, {"signature", "c2ln"}};
}

TEST(Manifest, DecodesFlatAndPlatformForms) {
    // "vv0.2.0" still decodes to 0.2.0, so repeated leading lowercase v's are dropped, and the
    // unknown key `ignored` does not cause a refusal.
    const auto flat = decode_manifest(Json{{"version", "vv0.2.0"},
                                           {"notes", "Faster"},
                                           {"pub_date", "2026-01-05T10:00:00Z"},
                                           {"url", "https://dl.example/app.exe"},
                                           {"signature", "c2ln"},
                                           {"ignored", 1}});
    ASSERT_TRUE(flat) << flat.error().message;
    EXPECT_EQ(flat->version, (Version{0, 2, 0, "", ""}));
    EXPECT_EQ(flat->notes, "Faster");
    // The last two DateTime fields are nanoseconds and the offset in minutes: the RFC 3339 cases
    // below map ".5" to 500'000'000 and "+05:30" to 330.
    EXPECT_EQ(flat->pub_date, (DateTime{2026, 1, 5, 10, 0, 0, 0, 0}));
    // A flat manifest serves every key.
    EXPECT_EQ(entry_for(*flat, "anything")->url, "https://dl.example/app.exe");

    // `name` stands in for `version`, and null notes and pub_date decode to empty optionals; once
    // `platforms` is present, the top-level url is not checked.
    const auto by_platform = decode_manifest(Json{{"name", "1.0.0-rc.1"},
                                                  {"notes", nullptr},
                                                  {"pub_date", nullptr},
                                                  {"url", "ignored in platform form"},
                                                  {"platforms", {{"windows-x86_64", platform_entry()}}}});
    ASSERT_TRUE(by_platform) << by_platform.error().message;
    EXPECT_EQ(to_string(by_platform->version), "1.0.0-rc.1");
    EXPECT_FALSE(by_platform->notes);
    EXPECT_FALSE(by_platform->pub_date);
    EXPECT_TRUE(entry_for(*by_platform, "windows-x86_64"));
    // Lookup is by exact key: the "-nsis" key is absent even though its prefix is present.
    EXPECT_FALSE(entry_for(*by_platform, "windows-x86_64-nsis"));

    // Null platforms means flat form.
    EXPECT_TRUE(decode_manifest(
        Json{{"version", "1.0.0"}, {"platforms", nullptr}, {"url", "https://x.example/"}, {"signature", "s"}}));
}

// Every refusal must carry the kind bad_manifest and this exact text. Among the cases, "V0.2.0"
// shows that an uppercase V is not dropped, and giving both `version` and `name` counts as a
// duplicate.
TEST(Manifest, RefusesWithTheExactMessages) {
    const struct {
        Json value;
        const char* message;
    } cases[] = {
        {Json{{"version", "0.2.0"}, {"signature", "s"}}, "the `url` field was not set on the updater response"},
        {Json{{"version", "0.2.0"}, {"url", nullptr}, {"signature", "s"}},
         "the `url` field was not set on the updater response"},
        {Json{{"version", "0.2.0"}, {"url", "https://x.example/"}},
         "the `signature` field was not set on the updater response"},
        {Json{{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", {{"url", "https://x.example/"}}}}}},
         "missing field `signature` in platform `windows-x86_64`"},
        {Json{{"version", "0.2.0"}, {"platforms", {{"linux-x86_64", {{"signature", "s"}}}}}},
         "missing field `url` in platform `linux-x86_64`"},
        {Json{{"version", "0.2.0"}, {"platforms", {{"a", platform_entry("no scheme")}}}},
         "invalid value for `url`: Bad scheme"},
        {Json{{"version", "0.2.0"}, {"pub_date", "5 January 2026"}, {"url", "https://x.example/"}, {"signature", "s"}},
         "invalid value for `pub_date`: expected a date written YYYY-MM-DD"},
        {Json{{"url", "https://x.example/"}, {"signature", "s"}}, "missing field `version`"},
        {Json{{"version", "0.2.0"}, {"name", "0.2.0"}, {"url", "https://x.example/"}, {"signature", "s"}},
         "duplicate field `version`"},
        {Json{{"version", "V0.2.0"}, {"url", "https://x.example/"}, {"signature", "s"}},
         "invalid value for `version`: invalid version number `V0` in \"V0.2.0\""},
        {Json{{"version", 2}, {"url", "https://x.example/"}, {"signature", "s"}},
         "invalid type for `version`: expected a string"},
        {Json{{"version", "0.2.0"}, {"notes", 1}, {"url", "https://x.example/"}, {"signature", "s"}},
         "invalid type for `notes`: expected a string"},
        {Json{{"version", "0.2.0"}, {"platforms", Json::array()}}, "invalid type for `platforms`: expected a map"},
        {Json::array(), "invalid type: expected the release to be a map"},
    };
    for (const auto& item : cases) {
        const auto manifest = decode_manifest(item.value);
        ASSERT_FALSE(manifest) << item.value;
        EXPECT_EQ(manifest.error().kind, UpdateErrorKind::bad_manifest);
        EXPECT_EQ(manifest.error().message, item.message) << item.value;
    }
}

// Each case checks the parsed fields and the canonical output. Lowercase t and z are accepted and
// printed uppercase. The fraction keeps only significant digits (500'000'000 ns prints ".5"),
// "-00:00" prints as Z, and second 60 is accepted.
TEST(Rfc3339, ParsesValidDateTimes) {
    const struct {
        const char* text;
        DateTime value;
        const char* canonical;
    } cases[] = {
        {"2026-01-05T10:00:00Z", {2026, 1, 5, 10, 0, 0, 0, 0}, "2026-01-05T10:00:00Z"},
        {"2024-02-29t23:59:60.5z", {2024, 2, 29, 23, 59, 60, 500'000'000, 0}, "2024-02-29T23:59:60.5Z"},
        {"2000-12-31T01:02:03.123456789+05:30",
         {2000, 12, 31, 1, 2, 3, 123'456'789, 330},
         "2000-12-31T01:02:03.123456789+05:30"},
        {"1999-06-01T00:00:00-00:00", {1999, 6, 1, 0, 0, 0, 0, 0}, "1999-06-01T00:00:00Z"},
        {"1999-06-01T00:00:00-08:00", {1999, 6, 1, 0, 0, 0, 0, -480}, "1999-06-01T00:00:00-08:00"},
    };
    for (const auto& item : cases) {
        const auto parsed = parse_rfc3339(item.text);
        ASSERT_TRUE(parsed) << item.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, item.value) << item.text;
        EXPECT_EQ(to_rfc3339(*parsed), item.canonical);
    }
}

// Refused here: a date alone, missing seconds, a missing offset, month 13 or 0, Feb 29 in 2023,
// April 31, hour 24, minute 60, second 61, a space separator, an empty fraction, an offset without
// a colon, offset hour 24, a trailing space, a two-digit year and a one-digit month.
TEST(Rfc3339, RefusesInvalidDateTimes) {
    for (const char* text :
         {"", "2026-01-05", "2026-01-05T10:00Z", "2026-01-05T10:00:00", "2026-13-01T00:00:00Z", "2026-00-01T00:00:00Z",
          "2023-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-01-05T24:00:00Z", "2026-01-05T10:60:00Z",
          "2026-01-05T10:00:61Z", "2026-01-05 10:00:00Z", "2026-01-05T10:00:00.Z", "2026-01-05T10:00:00+0100",
          "2026-01-05T10:00:00+24:00", "2026-01-05T10:00:00Z ", "26-01-05T10:00:00Z", "2026-1-05T10:00:00Z"}) {
        EXPECT_FALSE(parse_rfc3339(text)) << text;
    }
}

}  // namespace
}  // namespace quorvel::update

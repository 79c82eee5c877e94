/*
 * Tests the update download: Content-Length parsing, messages for bad statuses and transport
 * failures, streaming with progress callbacks, size and rate limits, and the ByteChunks buffer
 * that holds the body. Each download runs against FakeHttp, whose responses map a URL to a status,
 * body, announced length and failure stage. FakeHttp also records each request and how many body
 * bytes it handed over. download takes a chunk callback, a finish callback and, in one test,
 * explicit limits, and yields either the body in chunks or an error with a kind and message.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "update/download.h"
#include "update/http_status.h"

namespace quorvel::update {
namespace {

using testing::FakeHttp;

// An update that sets only a download URL and version; every other field keeps its default.
AvailableUpdate update_from(std::string url) {
    AvailableUpdate update;
    update.download_url = std::move(url);
    update.version = "0.2.0";
    return update;
}

TEST(Download, ContentLengthCountsOnlyAsAPlainDecimal) {
    // Only an optional plus sign followed by ASCII decimal digits counts. 18446744073709551615 is
    // the largest std::uint64_t, so one more overflows to no total, and an empty value, a lone
    // sign, a minus sign, a space, hex, an exponent, a control byte or a non-ASCII digit each
    // gives none.
    const struct {
        const char* value;
        std::optional<std::uint64_t> total;
    } cases[] = {
        {"1234", 1234},
        {"+1234", 1234},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"12 34", std::nullopt},
        {"0x10", std::nullopt},
        {"12\x7f", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa1", std::nullopt},  // a non-ASCII digit
    };
    for (const auto& item : cases) EXPECT_EQ(parse_content_length(item.value), item.total) << item.value;
}

TEST(Download, StatusFailureNamesCodeAndReasonPhrase) {
    // The reason phrase comes from the status code, and a code without one gets the placeholder
    // shown for 599.
    EXPECT_EQ(errors::download_status(404).message, "`Download request failed with status: 404 Not Found`");
    EXPECT_EQ(errors::download_status(503).message, "`Download request failed with status: 503 Service Unavailable`");
    EXPECT_EQ(errors::download_status(302).message, "`Download request failed with status: 302 Found`");
    EXPECT_EQ(errors::download_status(599).message, "`Download request failed with status: 599 <unknown status code>`");

    FakeHttp http;
    http.responses["https://dl.example/a"] = {.status = 404, .body = "missing"};
    bool finished = false;
    // A bad status fails the download, and the finish callback is never called.
    const auto result = download(http, update_from("https://dl.example/a"), nullptr, [&] { finished = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::download_status);
    EXPECT_EQ(result.error().message, "`Download request failed with status: 404 Not Found`");
    EXPECT_FALSE(finished);
}

TEST(Download, StreamsPiecesWithTheAnnouncedTotal) {
    const std::string body(1000, 'x');
    // Announced totals pass through unchecked: 999 is given for a body of 1000, and a missing or
    // unparsable header gives each chunk no total.
    for (const auto& [header, total] :
         {std::pair<std::optional<std::string>, std::optional<std::uint64_t>>{"1000", 1000},
          {"999", 999},  // not compared with what arrives
          {std::nullopt, std::nullopt},
          {"abc", std::nullopt}}) {
        FakeHttp http;
        http.responses["http://dl.example/a"] = {.body = body, .content_length = header};
        std::vector<std::string> events;
        std::size_t received = 0;
        const std::optional<std::uint64_t> expected_total = total;
        const auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> announced) {
            received += length;
            EXPECT_EQ(announced, expected_total);
            events.push_back("chunk");
        };
        const auto result =
            download(http, update_from("http://dl.example/a"), on_chunk, [&] { events.push_back("finished"); });
        ASSERT_TRUE(result);
        EXPECT_EQ(testing::bytes_of(*result), body);
        EXPECT_EQ(received, body.size());
        // The fake hands over the 1000 bytes in three pieces, each reported before the finish
        // callback.
        EXPECT_EQ(events, (std::vector<std::string>{"chunk", "chunk", "chunk", "finished"}));
        // An update whose request has no headers of its own gets Accept: application/octet-stream,
        // and its redirects may go to http or https.
        EXPECT_EQ(http.requests[0].headers, (Headers{{"Accept", "application/octet-stream"}}));
        EXPECT_EQ(http.requests[0].redirects, RedirectSchemes::http_or_https);
    }
}

TEST(Download, TransportFailuresAreHttpErrors) {
    FakeHttp http;
    http.responses["https://dl.example/cut"] = {.body = "abc", .failure = HttpFailureStage::body};
    bool finished = false;
    auto update = update_from("https://dl.example/cut");
    // Headers set on the update's request are sent as they are, in place of the default Accept,
    // whatever their case.
    update.request.headers = {{"ACCEPT", "*/*"}, {"X-Trace", "1"}};
    const auto cut = download(http, update, nullptr, [&] { finished = true; });
    ASSERT_FALSE(cut);
    // A body-stage failure is reported with the decoding message and the URL.
    EXPECT_EQ(cut.error().message, "error decoding response body for url (https://dl.example/cut)");
    EXPECT_FALSE(finished);
    EXPECT_EQ(http.requests[0].headers, update.request.headers);

    // No response is set for this URL, so the request fails with the sending message and the http
    // kind.
    const auto unreachable = download(http, update_from("https://nowhere.example/"), nullptr, nullptr);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().kind, UpdateErrorKind::http);
    EXPECT_EQ(unreachable.error().message, "error sending request for url (https://nowhere.example/)");
}

// A body of 300 bytes arrives in pieces of 101, 101 and 98; the fake clock moves `step` per look.
TEST(Download, LimitsSizeAndAverageRate) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        std::uint64_t max_bytes;
        std::optional<std::string> content_length;
        std::chrono::seconds step;
        std::optional<std::string> error;  // else the whole body arrives
        std::size_t bytes_read;            // what the client delivered before it was stopped
    } cases[] = {
        {"within every limit", 300, "300", 0s, std::nullopt, 300},
        {"announced too large: the body is never read", 299, "300", 0s,
         "the download is larger than 0 MiB, the most an installer may be", 0},
        {"unannounced and too large: stopped on the piece past the bound", 299, std::nullopt, 0s,
         "the download is larger than 0 MiB, the most an installer may be", 300},
        {"an understated length is no way around the bound", 299, "10", 0s,
         "the download is larger than 0 MiB, the most an installer may be", 300},
        {"slow at first, within the grace period", 300, std::nullopt, 10s, std::nullopt, 300},
        {"a trickle after the grace period", 300, std::nullopt, 40s,
         "the download is too slow: under 0 KiB/s on average after 60 s", 202},
    };
    // In the trickle case the client stops after two pieces, 202 bytes, once the grace has passed
    // with the average under 3 bytes per second; at 10 s per look the whole body arrives within
    // the grace.
    for (const auto& item : cases) {
        FakeHttp http;
        http.responses["https://dl.example/a"] = {.body = std::string(300, 'x'), .content_length = item.content_length};
        auto clock = std::chrono::steady_clock::time_point{};
        // Every call to now advances the fake clock by step, so time passes only as the download
        // reads the clock.
        DownloadLimits limits{.max_bytes = item.max_bytes,
                              .min_average_rate = 3,  // bytes per second
                              .grace = 60s,
                              .now = [&] { return clock += item.step; }};
        bool finished = false;
        const auto result =
            download(http, update_from("https://dl.example/a"), nullptr, [&] { finished = true; }, nullptr, limits);
        // How far the fake got before the download stopped it: 0 when the announced length already
        // exceeds the bound, and all 300 when the bound is only passed on the third piece (101 +
        // 101 + 98).
        EXPECT_EQ(http.body_bytes_read[0], item.bytes_read) << item.name;
        if (item.error) {
            ASSERT_FALSE(result) << item.name;
            EXPECT_EQ(result.error().kind, UpdateErrorKind::download_limit) << item.name;
            // Messages state the bound in whole MiB or KiB/s rounded down, so 299 bytes reads as 0
            // MiB and 3 bytes per second as 0 KiB/s.
            EXPECT_EQ(result.error().message, *item.error) << item.name;
            EXPECT_FALSE(finished) << item.name;
        } else {
            ASSERT_TRUE(result) << item.name;
            EXPECT_EQ(result->size(), 300u) << item.name;
        }
    }
    // The default limits: at most 1024 MiB, and at least 16 KiB/s on average once 60 s have
    // passed.
    EXPECT_EQ(errors::download_too_large(DownloadLimits::k_max_bytes).message,
              "the download is larger than 1024 MiB, the most an installer may be");
    EXPECT_EQ(errors::download_too_slow(DownloadLimits::k_min_average_rate, 60).message,
              "the download is too slow: under 16 KiB/s on average after 60 s");
}

TEST(ByteChunks, KeepsBytesAcrossBlocks) {
    ByteChunks chunks(4);
    // The appended pieces cross block boundaries, and one of them is empty and adds nothing; size
    // and content must still come out whole.
    for (std::string_view piece : {"ab", "cdefghij", "", "k"}) {
        chunks.append(std::as_bytes(std::span(piece.data(), piece.size())));
    }
    EXPECT_EQ(chunks.size(), 11u);
    EXPECT_EQ(testing::bytes_of(chunks), "abcdefghijk");
    EXPECT_EQ(chunks.pieces().size(), 3u);
    const auto head = chunks.prefix(6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data()), head.size()), "abcdef");
    // A prefix longer than the content is cut to all 11 bytes.
    EXPECT_EQ(chunks.prefix(100).size(), 11u);
}

}  // namespace
}  // namespace quorvel::update

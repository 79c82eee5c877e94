/*
 * Tests UpdateService end to end against FakeHttp, which serves canned responses by exact URL and
 * records each request. create validates the inputs first. check_for_update then tries the
 * endpoints in order: it fills the URL template, sends the request, applies the status rules,
 * decodes the manifest, compares versions under the VersionRule, picks a platform entry, and
 * copies the settings into the AvailableUpdate it returns. The check helper runs both steps, so
 * construction errors and check errors share one result type.
 */
#include <gtest/gtest.h>

#include "core/path_text.h"
#include "helpers.h"
#include "update/endpoint.h"
#include "update/service.h"

namespace quorvel::update {
namespace {

using testing::FakeHttp;
using testing::FakeResponse;
using Json = nlohmann::json;

// Has both a plain and an nsis entry with distinct URLs and signatures, so the tests can see which
// key was chosen.
const std::string k_manifest =
    Json{{"version", "v0.2.0"},
         {"notes", "Notes"},
         {"pub_date", "2026-01-05T10:00:00Z"},
         {"platforms",
          {{"windows-x86_64", {{"url", "https://dl.example/plain.exe"}, {"signature", "p"}}},
           {"windows-x86_64-nsis", {{"url", "https://dl.example/nsis.exe"}, {"signature", "n"}}}}}}
        .dump();

// Defaults to running 0.1.1 on windows/x86_64/nsis; the executable sits in /opt/quorvel, which
// becomes executable_dir.
UpdateServiceInputs inputs(std::vector<std::string> endpoints, const char* running = "0.1.1") {
    UpdateServiceInputs in{
        .settings = {.endpoints = std::move(endpoints), .pubkey = "key"},
        .running_version = *parse_version(running),
        .app_name = "Quorvel Cloud",
        .args = {"/opt/quorvel/quorvel-cloud", "--flag"},
        .executable = std::filesystem::path("/opt/quorvel/quorvel-cloud"),
        .target = {"windows", "x86_64", "nsis"},
    };
    return in;
}

UpdateResult<std::optional<AvailableUpdate>> check(FakeHttp& http, UpdateServiceInputs in) {
    auto service = UpdateService::create(std::move(in));
    if (!service) return Unexpected<UpdateError>(service.error());
    return service->check_for_update(http);
}

TEST(UpdateService, ConstructionErrors) {
    // An empty endpoint list fails at construction; an io error from locating the executable keeps
    // its kind, and a bare file name without a parent folder has no extract path.
    EXPECT_EQ(UpdateService::create(inputs({})).error(), errors::no_endpoints());
    EXPECT_EQ(errors::no_endpoints().message, "Updater does not have any endpoints set.");
    auto no_path = inputs({"https://u.example/"});
    no_path.executable = update_fail(UpdateErrorKind::io, "No such file or directory");
    EXPECT_EQ(UpdateService::create(no_path).error().kind, UpdateErrorKind::io);
    auto no_dir = inputs({"https://u.example/"});
    no_dir.executable = std::filesystem::path("quorvel-cloud");
    EXPECT_EQ(UpdateService::create(no_dir).error().message, "Failed to determine updater package extract path.");
}

TEST(UpdateService, TemplatesTheEndpointAndSendsAcceptJson) {
    // '+', control bytes, DEL and non-ASCII bytes become uppercase %XX, while space and '-' stay
    // as they are; "1.0.0+build.5" gives "1.0.0%2Bbuild.5".
    EXPECT_EQ(encode_version_for_url("1.0.0+build.5"), "1.0.0%2Bbuild.5");
    EXPECT_EQ(encode_version_for_url(std::string("a\x01\x1f \x7f\xc3\xa9-b", 9)), "a%01%1F %7F%C3%A9-b");

    FakeHttp http;
    const std::string expected = "https://u.example/windows/x86_64/1.0.0%2Bbuild.5/nsis?t=windows&a=x86_64";
    http.responses[expected] = {.status = 204};
    // Placeholders are filled whether written raw ({{target}}) or percent-encoded
    // (%7B%7Barch%7D%7D), including in the query string.
    auto in = inputs({"https://u.example/{{target}}/%7B%7Barch%7D%7D/{{current_version}}/"
                      "%7B%7Bbundle_type%7D%7D?t=%7B%7Btarget%7D%7D&a={{arch}}"},
                     "1.0.0+build.5");
    ASSERT_TRUE(check(http, in));
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].url, expected);
    EXPECT_EQ(http.requests[0].headers, (Headers{{"Accept", "application/json"}}));
    // Without the insecure setting, redirects are limited to HTTPS; the Accept JSON header is
    // added by default.
    EXPECT_EQ(http.requests[0].redirects, RedirectSchemes::https_only);

    // No bundle type: "unknown"; an explicit platform key stands in for the operating-system word.
    in.target.bundle_type.reset();
    in.explicit_target = "beta";
    in.settings.endpoints = {"https://u.example/{{target}}/{{bundle_type}}"};
    in.settings.dangerous_insecure_transport_protocol = true;
    in.request.headers = {{"accept", "text/plain"}};
    http.responses["https://u.example/beta/unknown"] = {.status = 204};
    ASSERT_TRUE(check(http, in));
    EXPECT_EQ(http.requests.back().url, "https://u.example/beta/unknown");
    // A user `accept` header in lowercase replaces the default Accept header rather than being
    // sent alongside it.
    EXPECT_EQ(http.requests.back().headers, (Headers{{"accept", "text/plain"}}));
    EXPECT_EQ(http.requests.back().redirects, RedirectSchemes::http_or_https);
}

// Each case: what the endpoints A and B answer, and the outcome.
TEST(UpdateService, AppliesThePerEndpointStatusRules) {
    const FakeResponse ok{.body = k_manifest};
    const FakeResponse not_found{.status = 404, .body = "nope"};
    const FakeResponse no_content{.status = 204, .body = "ignored"};
    const FakeResponse not_json{.body = "<html>"};
    const FakeResponse bad_manifest{.body = R"({"version": "0.2.0", "url": "https://x.example/"})"};
    const FakeResponse cut_off{.body = k_manifest, .failure = HttpFailureStage::body};
    const FakeResponse no_client{.failure = HttpFailureStage::setup};
    const std::optional<FakeResponse> unreachable;  // sending fails
    const std::string a = "https://a.example/latest.json";
    const std::string b = "https://b.example/latest.json";
    const std::string sending_a = "error sending request for url (" + a + ")";
    const std::string signature_not_set = "the `signature` field was not set on the updater response";
    const struct {
        std::optional<FakeResponse> first;
        std::optional<FakeResponse> second;
        std::string outcome;  // "update", "none" or the error message
        std::size_t requests;
    } cases[] = {
        {ok, ok, "update", 1},
        {no_content, ok, "none", 1},
        {not_found, not_found, "Could not fetch a valid release JSON from the remote", 2},
        {not_found, ok, "update", 2},
        {unreachable, ok, "update", 2},
        {unreachable, not_found, sending_a, 2},
        {unreachable, unreachable, "error sending request for url (" + b + ")", 2},
        {not_json, ok, "error decoding response body for url (" + a + ")", 1},
        {bad_manifest, ok, "update", 2},
        {bad_manifest, not_found, signature_not_set, 2},
        {bad_manifest, unreachable, "error sending request for url (" + b + ")", 2},
        {cut_off, ok, "error decoding response body for url (" + a + ")", 1},
        {no_client, ok, "error building the HTTP client for url (" + a + ")", 1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& item = cases[i];
        FakeHttp http;
        if (item.first) http.responses[a] = *item.first;
        if (item.second) http.responses[b] = *item.second;
        const auto result = check(http, inputs({a, b}));
        // Maps the result to an error text, "update" or "none" for one comparison.
        std::string outcome = !result ? result.error().message : *result ? "update" : "none";
        EXPECT_EQ(outcome, item.outcome) << "case " << i;
        EXPECT_EQ(http.requests.size(), item.requests) << "case " << i;
        if (item.first && item.first->status == 204) {
            // A 204 body must not be read at all, even though one is supplied.
            EXPECT_EQ(http.body_bytes_read[0], 0u);
        }
    }
}

// An address that fails to parse after templating stops the whole check before any request, even
// though a later endpoint is valid.
TEST(UpdateService, StopsAtAnAddressThatDoesNotParse) {
    FakeHttp http;
    const auto result = check(http, inputs({"https://bad host/{{target}}", "https://b.example/"}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::bad_address);
    EXPECT_EQ(result.error().message, "Bad hostname for url (https://bad host/windows)");
    EXPECT_TRUE(http.requests.empty());
}

TEST(UpdateService, AssemblesTheAvailableUpdate) {
    FakeHttp http;
    http.responses["https://u.example/"] = {.body = k_manifest};
    auto in = inputs({"https://u.example/"});
    in.settings.require_signed_version = true;
    in.settings.dangerous_accept_invalid_certs = true;
    in.settings.install_mode = InstallMode::quiet;
    in.settings.installer_args = {"/D"};
    const auto result = check(http, in);
    // The outer check is success and the inner one that an update exists.
    ASSERT_TRUE(result && *result);
    const AvailableUpdate& update = **result;
    EXPECT_EQ(update.current_version, "0.1.1");
    // The announced "v0.2.0" is reported without its v, and the nsis entry's URL and signature are
    // chosen.
    EXPECT_EQ(update.version, "0.2.0");
    EXPECT_EQ(update.date, (DateTime{2026, 1, 5, 10, 0, 0, 0, 0}));
    EXPECT_EQ(update.notes, "Notes");
    EXPECT_EQ(update.target, "windows-x86_64-nsis");
    EXPECT_EQ(update.download_url, "https://dl.example/nsis.exe");
    EXPECT_EQ(update.signature, "n");
    EXPECT_EQ(update.raw_manifest, Json::parse(k_manifest));
    EXPECT_TRUE(update.require_signed_version);
    EXPECT_TRUE(update.request.accept_invalid_certs);
    EXPECT_FALSE(update.request.accept_invalid_hostnames);
    EXPECT_EQ(update.pubkey, "key");
    EXPECT_EQ(update.install_mode, InstallMode::quiet);
    EXPECT_EQ(update.installer_args, std::vector<std::string>{"/D"});
    EXPECT_EQ(update.app_name, "Quorvel Cloud");
    EXPECT_EQ(update.args, (std::vector<std::string>{"/opt/quorvel/quorvel-cloud", "--flag"}));
    // Restarting after install is on although no input above sets it; accept_invalid_hostnames
    // stays off when only invalid certificates are allowed.
    EXPECT_TRUE(update.restart_after_install);
    EXPECT_EQ(update.executable_dir, "/opt/quorvel");
}

// Under newer_only, an equal version or its pre-release gives none, but build metadata counts as
// newer ("0.1.1+build5" is offered); any_different offers an older release too.
TEST(UpdateService, DecidesWithTheVersionRule) {
    const auto outcome = [](const char* running, const char* offered, VersionRule rule) {
        FakeHttp http;
        http.responses["https://u.example/"] = {
            .body = Json{{"version", offered}, {"url", "https://dl.example/a"}, {"signature", "s"}}.dump()};
        auto in = inputs({"https://u.example/"}, running);
        in.rule = rule;
        const auto result = check(http, in);
        return !result ? result.error().message : *result ? (*result)->version : "none";
    };
    EXPECT_EQ(outcome("0.1.1", "0.1.1", VersionRule::newer_only), "none");
    EXPECT_EQ(outcome("0.1.1", "0.1.1-beta", VersionRule::newer_only), "none");
    EXPECT_EQ(outcome("0.1.1", "0.1.1+build5", VersionRule::newer_only), "0.1.1+build5");
    EXPECT_EQ(outcome("0.1.1", "0.1.0", VersionRule::newer_only), "none");
    EXPECT_EQ(outcome("0.1.1", "0.1.0", VersionRule::any_different), "0.1.0");
    EXPECT_EQ(outcome("0.1.1", "vvv0.2.0", VersionRule::newer_only), "0.2.0");
}

TEST(UpdateService, ChoosesThePlatformEntry) {
    // Returns the chosen platform key or the error text.
    const auto choose = [](Json platforms, BuildTarget target, std::optional<std::string> explicit_target = {}) {
        FakeHttp http;
        http.responses["https://u.example/"] = {.body = Json{{"version", "0.2.0"}, {"platforms", platforms}}.dump()};
        auto in = inputs({"https://u.example/"});
        in.target = std::move(target);
        in.explicit_target = std::move(explicit_target);
        const auto result = check(http, in);
        return !result ? result.error().message : (*result)->target;
    };
    const Json entry = {{"url", "https://dl.example/a"}, {"signature", "s"}};
    const BuildTarget windows{"windows", "x86_64", "nsis"};
    const BuildTarget linux{"linux", "x86_64", std::nullopt};
    EXPECT_EQ(choose({{"windows-x86_64", entry}}, windows), "windows-x86_64");
    EXPECT_EQ(choose({{"windows-x86_64", entry}, {"windows-x86_64-nsis", entry}}, windows), "windows-x86_64-nsis");
    // The keys are tried as os-arch-bundle and then os-arch, and the error lists them in that
    // order; an "-msi" entry matches neither.
    EXPECT_EQ(choose({{"windows-x86_64-msi", entry}}, windows),
              "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
              "response `platforms` object");
    EXPECT_EQ(choose({{"linux-x86_64", entry}, {"windows-x86_64", entry}}, linux), "linux-x86_64");
    EXPECT_EQ(choose({{"linux-x86_64-nsis", entry}}, linux),
              "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
    EXPECT_EQ(choose({{"beta", entry}}, windows, "beta"), "beta");
    // An explicit target must match exactly, with no fallback to the build's own keys.
    EXPECT_EQ(choose({{"windows-x86_64", entry}}, windows, "beta"),
              "the platform `beta` was not found in the response `platforms` object");

    EXPECT_EQ(platform_keys(windows), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(platform_keys(linux), std::vector<std::string>{"linux-x86_64"});
    const BuildTarget here = this_build_target();
    // The expected operating system follows the path style the build was compiled for, and the
    // test expects an x86_64 machine.
    EXPECT_EQ(here.os, k_path_style == PathStyle::windows ? "windows" : "linux");
    EXPECT_EQ(here.arch, "x86_64");
}

}  // namespace
}  // namespace quorvel::update

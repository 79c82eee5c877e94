/*
 * Tests for the two background update tasks. check_for_update_task fetches the manifest through
 * the ports' http, decides whether the offered version is an update and, if so, asks the prompt.
 * Only an accepted answer calls start_install, or open_download for a packaged copy, and a failed
 * check writes one line starting "update check failed:". install_update_task downloads, verifies
 * the signature against the key and announced version, installs and then restarts; any failure
 * writes one "update failed:" line. World bundles the fakes that the ports and the assertions
 * share.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "update/build_target.h"
#include "update/system.h"
#include "update/tasks.h"

namespace quorvel::update {
namespace {

using testing::FakeHttp;
using testing::FakeInstaller;
using testing::FakePrompt;
using testing::RecordingLines;
using Json = nlohmann::json;

// The fakes are held by shared_ptr, so each ports() copy points at the same objects and the test
// can inspect them after the task returns.
struct World {
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    std::shared_ptr<FakePrompt> prompt = std::make_shared<FakePrompt>();
    std::shared_ptr<RecordingLines> lines = std::make_shared<RecordingLines>();
    std::vector<AvailableUpdate> installs_started;

    // Builds fresh ports on each call: running version 0.1.1 and one https endpoint. start_install
    // captures this, so the World must outlive every ports value made from it.
    CheckTaskPorts ports() {
        return {
            .settings = {.endpoints = {"https://u.example/latest.json"}, .pubkey = "key"},
            .running_version = *parse_version("0.1.1"),
            .app_name = "Quorvel Cloud",
            .args = {"/opt/quorvel/quorvel-cloud"},
            .executable = std::filesystem::path("/opt/quorvel/quorvel-cloud"),
            .http = http,
            .prompt = prompt,
            .errors = lines,
            .start_install = [this](AvailableUpdate update) { installs_started.push_back(std::move(update)); },
        };
    }
    // Replaces the answer for the single endpoint; status defaults to 200.
    void serve(std::string body, int status = 200) {
        http->responses["https://u.example/latest.json"] = {.status = status, .body = std::move(body)};
    }
};

// A flat manifest: one version, url and signature, with no platforms map.
std::string manifest(const char* version) {
    return Json{{"version", version}, {"url", "https://dl.example/app"}, {"signature", "s"}}.dump();
}

TEST(CheckTask, SilentWithoutUpdateOneLineOnFailure) {
    {
        World world;
        // Both an empty 204 answer and the same version as the running one count as no update: no
        // line, no prompt.
        world.serve("", 204);
        check_for_update_task(world.ports());
        world.serve(manifest("0.1.1"));
        check_for_update_task(world.ports());
        EXPECT_TRUE(world.lines->lines.empty());
        EXPECT_TRUE(world.prompt->shown.empty());
    }
    {
        World world;
        // A 404 becomes one line with the release-JSON message, not the HTTP status.
        world.serve("not found", 404);
        check_for_update_task(world.ports());
        EXPECT_EQ(world.lines->lines, std::vector<std::string>{
                                          "update check failed: Could not fetch a valid release JSON from the remote"});
        EXPECT_TRUE(world.prompt->shown.empty());
    }
    {
        World world;  // nothing answers: no network
        // With no response registered the request itself fails, and the line carries the request
        // error with the URL.
        check_for_update_task(world.ports());
        EXPECT_EQ(world.lines->lines,
                  std::vector<std::string>{
                      "update check failed: error sending request for url (https://u.example/latest.json)"});
    }
    {
        // When the ports cannot yield a usable service, here no endpoints or an executable holding
        // an error, the task stops before any request and writes nothing, unlike a failed fetch.
        World world;  // the service cannot be built: nothing at all
        auto ports = world.ports();
        ports.settings.endpoints.clear();
        check_for_update_task(ports);
        ports = world.ports();
        ports.executable = update_fail(UpdateErrorKind::io, "gone");
        check_for_update_task(ports);
        EXPECT_TRUE(world.lines->lines.empty());
        EXPECT_TRUE(world.http->requests.empty());
    }
}

TEST(CheckTask, PromptsAndStartsTheInstallOnlyWhenAccepted) {
    World world;
    // The leading "v" is stripped, so the prompt shows 0.2.0.
    world.serve(manifest("v0.2.0"));
    check_for_update_task(world.ports());
    ASSERT_EQ(world.prompt->shown.size(), 1u);
    const PromptRequest& shown = world.prompt->shown[0];
    EXPECT_EQ(shown.title, "Update available");
    EXPECT_EQ(shown.message, "Quorvel Cloud 0.2.0 is ready (you have 0.1.1). Install it now? The app restarts.");
    EXPECT_EQ(shown.accept_label, "Install");
    EXPECT_EQ(shown.decline_label, "Later");

    // The answer comes after check_for_update_task has returned, so the task hands the prompt a
    // continuation instead of waiting. Declining starts nothing.
    world.prompt->answer(false);
    EXPECT_TRUE(world.installs_started.empty());
    // A declined offer is made again on the next check, and accepting that one starts exactly one
    // install.
    check_for_update_task(world.ports());
    world.prompt->answer(true);
    ASSERT_EQ(world.installs_started.size(), 1u);
    EXPECT_EQ(world.installs_started[0].version, "0.2.0");
    EXPECT_TRUE(world.lines->lines.empty());

    // allowDowngrades turns an older release into an offer.
    world.serve(manifest("0.1.0"));
    auto ports = world.ports();
    // With the flag set, 0.1.0 against 0.1.1 is offered using the same wording as an upgrade.
    ports.settings.allow_downgrades = true;
    check_for_update_task(ports);
    EXPECT_EQ(world.prompt->shown.back().message,
              "Quorvel Cloud 0.1.0 is ready (you have 0.1.1). Install it now? The app restarts.");
}

TEST(CheckTask, APackagedCopyOffersItsPackageAndNeverInstallsItself) {
    World world;
    const Json entry_exe = {{"url", "https://dl.example/quorvel-cloud-0.2.0-linux-x86_64"}, {"signature", "s"}};
    const Json entry_deb = {{"url", "https://dl.example/quorvel-cloud_0.2.0_amd64.deb"}, {"signature", "s"}};
    // The plain key of this build's system ("linux-x86_64" here), and its package's key.
    const std::string plain = platform_keys(this_build_target()).back();
    // Two entries for this system: the plain binary and the same key with "-deb".
    const Json platforms = {{plain, entry_exe}, {plain + "-deb", entry_deb}};
    world.serve(Json{{"version", "0.2.0"}, {"platforms", platforms}}.dump());
    std::vector<std::string> opened;
    auto ports = world.ports();
    // With new_package as the route, the task offers the package entry and words the prompt for a
    // download.
    ports.route = UpdateRoute::new_package;
    ports.open_download = [&](const std::string& address) { opened.push_back(address); };

    check_for_update_task(ports);
    ASSERT_EQ(world.prompt->shown.size(), 1u);
    const PromptRequest& shown = world.prompt->shown[0];
    EXPECT_EQ(shown.title, "Update available");
    EXPECT_EQ(shown.message,
              "Quorvel Cloud 0.2.0 is ready (you have 0.1.1). This copy was installed with a package: download the "
              "new package and open it to update.");
    EXPECT_EQ(shown.accept_label, "Download");
    EXPECT_EQ(shown.decline_label, "Later");
    world.prompt->answer(false);
    EXPECT_TRUE(opened.empty());

    check_for_update_task(ports);
    world.prompt->answer(true);
    // Accepting opens the .deb address; start_install is never called for a packaged copy.
    EXPECT_EQ(opened, std::vector<std::string>{"https://dl.example/quorvel-cloud_0.2.0_amd64.deb"});
    EXPECT_TRUE(world.installs_started.empty());
    EXPECT_TRUE(world.lines->lines.empty());
}

TEST(InstallTask, ReportsFailureOrRestarts) {
    const std::string key = testing::read_fixture("test.pub");
    AvailableUpdate update;
    update.version = "0.2.0";
    update.download_url = "https://dl.example/app";
    update.pubkey = testing::encode_base64(key);
    // Key and signature are base64 encoded, as the manifest carries them.
    update.signature = testing::encode_base64(testing::read_fixture("prehashed-version.minisig"));

    // Each run builds new fakes and returns the recorded lines, the installer's install count and
    // the number of restarts.
    const auto run = [&](std::string body, std::optional<UpdateError> install_failure = {}) {
        auto http = std::make_shared<FakeHttp>();
        http->responses[update.download_url] = {.body = std::move(body)};
        auto installer = std::make_shared<FakeInstaller>();
        installer->failure = std::move(install_failure);
        auto lines = std::make_shared<RecordingLines>();
        int restarts = 0;
        install_update_task(update, {http, installer, lines, [&] { ++restarts; }});
        return std::tuple{lines->lines, installer->installs, restarts};
    };
    const std::string release = testing::read_fixture("release.bin");
    // A good release installs once and restarts once. A changed body fails verification before the
    // installer is reached.
    EXPECT_EQ(run(release), std::tuple(std::vector<std::string>{}, 1, 1));
    EXPECT_EQ(run(release + "tampered"),
              std::tuple(std::vector<std::string>{"update failed: The signature verification failed"}, 0, 0));
    // A failing installer is still counted once, so installs counts attempts. No restart follows,
    // and the line carries the installer's message.
    EXPECT_EQ(run(release, UpdateError{UpdateErrorKind::io, "disk full"}),
              std::tuple(std::vector<std::string>{"update failed: disk full"}, 1, 0));
}

// Nothing reaches the installer unless the signature holds, and errors keep their order:
// the download's status first, then the key and signature texts, then the check.
TEST(InstallTask, VerifiesBeforeInstallingAndKeepsTheErrorOrder) {
    const std::string release = testing::read_fixture("release.bin");
    const std::string good_key = testing::encode_base64(testing::read_fixture("test.pub"));
    const std::string good_signature = testing::encode_base64(testing::read_fixture("legacy-version.minisig"));
    // Cases go in the order errors are checked. A 404 is reported even with a bad key, so the
    // status is checked before the key is decoded. A bad key or signature text is reported before
    // any verification runs, and a signature made for another version is refused after the bytes
    // check out.
    const struct {
        int status;
        std::string body;
        std::string pubkey;
        std::string signature;
        std::string line;  // empty: installed
    } cases[] = {
        {200, release, good_key, good_signature, ""},
        {404, release, "not base64!", good_signature,
         "update failed: `Download request failed with status: 404 Not Found`"},
        {200, release, "not base64!", good_signature, "update failed: Invalid symbol 32, offset 3."},
        {200, release, good_key, "@", "update failed: Invalid symbol 64, offset 0."},
        {200, release, good_key, testing::encode_base64(testing::read_fixture("other-key.minisig")),
         "update failed: The signature was created with a different key than the one provided"},
        {200, release.substr(1), good_key, good_signature, "update failed: The signature verification failed"},
        {200, release, good_key, testing::encode_base64(testing::read_fixture("other-version.minisig")),
         "update failed: The update was signed for version 0.3.0 but the update endpoint announced version 0.2.0. "
         "The endpoint response may have been tampered with to force installing a different release."},
    };
    for (const auto& item : cases) {
        AvailableUpdate update;
        update.version = "0.2.0";
        update.download_url = "https://dl.example/app";
        update.pubkey = item.pubkey;
        update.signature = item.signature;
        auto http = std::make_shared<FakeHttp>();
        http->responses[update.download_url] = {.status = item.status, .body = item.body};
        auto installer = std::make_shared<FakeInstaller>();
        auto lines = std::make_shared<RecordingLines>();
        install_update_task(update, {http, installer, lines, [] {}});
        EXPECT_EQ(installer->installs, item.line.empty() ? 1 : 0) << item.line;
        EXPECT_EQ(lines->lines, item.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{item.line});
    }
}

}  // namespace
}  // namespace quorvel::update

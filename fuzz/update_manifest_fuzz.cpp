// A manifest body from the update server goes through the whole check: JSON,
// decoding, the version decision and the platform choice.
#include <cstdint>
#include <string_view>

#include "update/rfc3339.h"
#include "update/service.h"

namespace {

// Stands in for the network: every request gets status 200 and the fuzz input as its body.
class BodyServer final : public quorvel::update::HttpClient {
public:
    std::string_view body;
    quorvel::Expected<void, quorvel::update::HttpFailure> get(const quorvel::update::HttpRequest&,
                                                              quorvel::update::ResponseSink& sink) override {
        // The body is delivered only if the sink accepts the head.
        if (sink.on_head({200, std::nullopt})) sink.on_body(std::as_bytes(std::span(body.data(), body.size())));
        return {};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::update;
    BodyServer server;
    server.body = std::string_view(reinterpret_cast<const char*>(data), size);
    (void)parse_rfc3339(server.body);
    // The same body is checked under both version rules.
    for (const auto rule : {VersionRule::newer_only, VersionRule::any_different}) {
        auto service = UpdateService::create({
            .settings = {.endpoints = {"https://u.example/{{target}}"}, .pubkey = "k"},
            .running_version = {0, 1, 1, "", ""},
            .app_name = "Quorvel Cloud",
            .rule = rule,
            .executable = std::filesystem::path("/opt/q/q"),
            .target = {"windows", "x86_64", "nsis"},
        });
        // These settings are fixed, so creation has to succeed; a failure traps.
        if (!service) __builtin_trap();
        const auto result = service->check_for_update(server);
        // A failed check must carry a message, and an offered update must carry a download
        // address.
        if (!result && result.error().message.empty()) __builtin_trap();
        if (result && *result && (*result)->download_url.empty()) __builtin_trap();
    }
    return 0;
}

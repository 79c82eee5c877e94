/*
 * Runs one update check. create validates the inputs, then check_for_update asks each endpoint in
 * turn for a JSON manifest through an HttpClient and keeps the first one that decodes. It compares
 * that manifest's version with the running version by the version rule. choose_entry then picks
 * the manifest's entry for this platform, and assemble copies it, with the settings the download
 * and install need, into an AvailableUpdate. ManifestSink collects one capped response body for
 * each attempt.
 */
#include "update/service.h"

#include "update/endpoint.h"
#include "update/http_status.h"
#include "update/json_text.h"
#include "update/manifest.h"
#include "update/url.h"

namespace quorvel::update {
namespace {

// A manifest is a few kilobytes; anything far larger is not one.
constexpr std::size_t k_max_manifest_bytes = 16u << 20;

class ManifestSink final : public ResponseSink {
public:
    bool on_head(const ResponseHead& head) override {
        m_status = head.status;
        return is_success(head.status) && head.status != 204;  // 204: the body is not read
    }
    bool on_body(std::span<const std::byte> piece) override {
        // The size is checked before appending, so the kept body never passes the cap; once
        // too_large is set, check_for_update treats the attempt as a failed body read even if the
        // client reports success.
        if (m_body.size() + piece.size() > k_max_manifest_bytes) {
            m_too_large = true;
            return false;
        }
        m_body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }
    int status() const { return m_status; }
    bool too_large() const { return m_too_large; }
    const std::string& body() const { return m_body; }

private:
    int m_status = 0;
    bool m_too_large = false;
    std::string m_body;
};

}  // namespace

UpdateService::UpdateService(UpdateServiceInputs inputs, std::filesystem::path executable_dir)
    : m_inputs(std::move(inputs)), m_executable_dir(std::move(executable_dir)) {}

UpdateResult<UpdateService> UpdateService::create(UpdateServiceInputs inputs) {
    if (inputs.settings.endpoints.empty()) return Unexpected<UpdateError>(errors::no_endpoints());
    if (!inputs.executable) return Unexpected<UpdateError>(inputs.executable.error());
    std::filesystem::path dir = inputs.executable->parent_path();
    // A path with no parent, such as a bare file name, gives no directory and is refused.
    if (dir.empty()) return Unexpected<UpdateError>(errors::no_executable_dir());
    return UpdateService(std::move(inputs), std::move(dir));
}

HttpRequest UpdateService::manifest_request() const {
    const UpdaterSettings& settings = m_inputs.settings;
    HttpRequest request;
    request.headers = m_inputs.request.headers;
    // The caller's headers are kept as given; Accept is added only when none was supplied, so a
    // caller's own Accept value wins.
    if (!has_header(request.headers, "Accept")) request.headers.emplace_back("Accept", "application/json");
    request.options = m_inputs.request;
    request.options.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
    request.options.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
    // An https endpoint must not be redirected to plain http, or the https rule means nothing.
    request.redirects =
        settings.dangerous_insecure_transport_protocol ? RedirectSchemes::http_or_https : RedirectSchemes::https_only;
    return request;
}

UpdateResult<std::optional<AvailableUpdate>> UpdateService::check_for_update(HttpClient& http) const {
    HttpRequest request = manifest_request();
    const EndpointValues values{
        .current_version = encode_version_for_url(to_string(m_inputs.running_version)),
        .target = m_inputs.explicit_target.value_or(m_inputs.target.os),
        .arch = m_inputs.target.arch,
        .bundle_type = m_inputs.target.bundle_type.value_or("unknown"),
    };

    std::optional<UpdateError> last_error;
    std::optional<std::pair<UpdateManifest, nlohmann::json>> found;
    for (const std::string& endpoint : m_inputs.settings.endpoints) {
        // A URL that does not parse after templating ends the whole check with bad_address instead
        // of trying the next endpoint.
        const std::string templated = fill_endpoint_template(endpoint, values);
        auto url = parse_url(templated);
        if (!url) return update_fail(UpdateErrorKind::bad_address, url.error() + " for url (" + templated + ")");
        request.url = url->text;

        ManifestSink sink;
        if (auto sent = http.get(request, sink); !sent || sink.too_large()) {
            // A sink that refused an oversized body leaves the client reporting success, so its
            // stage is taken as body. Only a send failure moves on to the next endpoint with the
            // error remembered; a failure at any later stage ends the check.
            const HttpFailureStage stage = sent ? HttpFailureStage::body : sent.error().stage;
            const UpdateError error = errors::http(failure_text(stage), request.url);
            if (stage != HttpFailureStage::send) return Unexpected<UpdateError>(error);
            last_error = error;
            continue;
        }
        // Example: endpoint A fails to send and endpoint B answers 404, so the loop ends with A's
        // error, which is returned. If every endpoint answers 404, no error is recorded, nothing
        // is found, and the result is no_release.
        if (!is_success(sink.status())) continue;  // the last error stays as it was
        // A 204 from any endpoint means no update at once, without asking the rest.
        if (sink.status() == 204) return std::optional<AvailableUpdate>();

        // Unlike the settings reader, this parse accepts a key written twice in the manifest and
        // keeps its last value.
        auto json = parse_json_text(sink.body(), DuplicateKeys::keep_last);
        if (!json) return Unexpected<UpdateError>(errors::http(failure_text(HttpFailureStage::body), request.url));
        auto manifest = decode_manifest(*json);
        // A manifest that parses as JSON but fails to decode moves on like a send failure; its
        // error is returned only if no later endpoint succeeds.
        if (!manifest) {
            last_error = manifest.error();
            continue;
        }
        last_error.reset();
        found.emplace(std::move(*manifest), std::move(*json));
        break;
    }
    if (last_error) return Unexpected<UpdateError>(*last_error);
    if (!found) return Unexpected<UpdateError>(errors::no_release());
    // The running and manifest versions are compared by m_inputs.rule; when the rule says no
    // update, the platform entries are not looked at.
    if (!is_update(m_inputs.running_version, found->first.version, m_inputs.rule)) {
        return std::optional<AvailableUpdate>();
    }
    return choose_entry(found->first, std::move(found->second));
}

UpdateResult<std::optional<AvailableUpdate>> UpdateService::choose_entry(const UpdateManifest& manifest,
                                                                         nlohmann::json raw) const {
    // An explicit target is the only key tried; otherwise the platform keys are tried in their
    // order and the first key with an entry wins.
    const std::vector<std::string> keys =
        m_inputs.explicit_target ? std::vector<std::string>{*m_inputs.explicit_target} : platform_keys(m_inputs.target);
    for (const std::string& key : keys) {
        if (auto entry = entry_for(manifest, key)) {
            return std::optional<AvailableUpdate>(
                assemble(manifest, key, std::move(entry->url), std::move(entry->signature), std::move(raw)));
        }
    }
    if (m_inputs.explicit_target) return Unexpected<UpdateError>(errors::platform_missing(*m_inputs.explicit_target));
    return Unexpected<UpdateError>(errors::platforms_missing(keys));
}

AvailableUpdate UpdateService::assemble(const UpdateManifest& manifest, std::string key, std::string url,
                                        std::string signature, nlohmann::json raw) const {
    const UpdaterSettings& settings = m_inputs.settings;
    AvailableUpdate update;
    update.current_version = to_string(m_inputs.running_version);
    update.version = to_string(manifest.version);
    update.date = manifest.pub_date;
    update.notes = manifest.notes;
    update.target = std::move(key);
    update.download_url = std::move(url);
    update.signature = std::move(signature);
    update.raw_manifest = std::move(raw);
    update.request = m_inputs.request;
    update.request.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
    update.request.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
    update.require_signed_version = settings.require_signed_version;
    update.pubkey = settings.pubkey;
    update.install_mode = settings.install_mode;
    update.installer_args = settings.installer_args;
    update.app_name = m_inputs.app_name;
    update.args = m_inputs.args;
    update.restart_after_install = m_inputs.restart_after_install;
    update.executable_dir = m_executable_dir;
    return update;
}

}  // namespace quorvel::update

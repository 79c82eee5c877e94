#include "update/schannel_peer_check.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <memory>

#include "core/wide_text.h"

namespace quorvel::update {
namespace {

struct CertificateDeleter {
    void operator()(const CERT_CONTEXT* certificate) const noexcept { CertFreeCertificateContext(certificate); }
};
struct ChainDeleter {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const noexcept { CertFreeCertificateChain(chain); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// The host of the address this connection serves (after redirects, the current one).
std::wstring current_host(CURL* handle) {
    char* address = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || address == nullptr) return {};
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    char* host = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address, 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return {};
    }
    std::wstring wide = wide_from_utf8(host);
    curl_free(host);
    return wide;
}

}  // namespace

std::string schannel_peer_refusal(CURL* handle, const PeerRules& rules) {
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr) {
        return "cannot read the connection's TLS session";
    }
    if (session->backend == CURLSSLBACKEND_NONE || session->internals == nullptr) return {};  // plain HTTP
    if (session->backend != CURLSSLBACKEND_SCHANNEL) return "the TLS layer is not Schannel";
    if (!rules.check_certificate) return {};

    const CERT_CONTEXT* raw = nullptr;
    if (QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &raw) != SEC_E_OK ||
        raw == nullptr) {
        return "the server sent no certificate";
    }
    const std::unique_ptr<const CERT_CONTEXT, CertificateDeleter> certificate(raw);

    LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
    const CERT_CHAIN_CONTEXT* raw_chain = nullptr;
    if (!CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore, &chain_para, 0,
                                 nullptr, &raw_chain) ||
        raw_chain == nullptr) {
        return "cannot build the server certificate's chain";
    }
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainDeleter> chain(raw_chain);

    std::wstring host = rules.check_host_name ? current_host(handle) : std::wstring();
    if (rules.check_host_name && host.empty()) return "cannot tell which host the connection is for";
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
    ssl_para.cbSize = sizeof ssl_para;
    ssl_para.dwAuthType = AUTHTYPE_SERVER;
    ssl_para.pwszServerName = rules.check_host_name ? host.data() : nullptr;  // none: no name check
    CERT_CHAIN_POLICY_PARA policy_para{};
    policy_para.cbSize = sizeof policy_para;
    policy_para.pvExtraPolicyPara = &ssl_para;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy_para, &status)) {
        return "cannot check the server certificate";
    }
    switch (static_cast<HRESULT>(status.dwError)) {
        case S_OK:
            return {};
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING:
            return "the server certificate is not issued by a trusted authority";
        case CERT_E_CN_NO_MATCH:
            return "the server certificate is not for this host";
        case CERT_E_EXPIRED:
            return "the server certificate has expired or is not yet valid";
        case CERT_E_REVOKED:
            return "the server certificate was revoked";
        case CERT_E_WRONG_USAGE:
            return "the server certificate is not for server authentication";
        default:
            return "the server certificate is not trusted";
    }
}

}  // namespace quorvel::update

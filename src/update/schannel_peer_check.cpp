/*
 * Checks the TLS server of a curl handle that uses the Schannel backend, by asking Windows
 * directly. schannel_peer_refusal reads the TLS session from curl and takes the server's
 * certificate from the Schannel context. It builds the certificate's chain for server
 * authentication, turns the chain's error bits into a reason through chain_refusal, and runs the
 * SSL chain policy. Last, it compares the host from current_host with the certificate's names.
 * Each step returns a reason text on failure or an empty text to go on, and the owning pointers
 * free the Windows and curl objects on every return.
 */
#include "update/schannel_peer_check.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/wide_text.h"
#include "update/certificate_names_win32.h"
#include "update/host_name_match.h"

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

// The host of the address this connection serves (after redirects, the current one), in
// ASCII: an international name in its A-labels, an IPv6 address in its brackets.
std::string current_host(CURL* handle) {
    char* address = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || address == nullptr) return {};
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    char* host = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address, 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return {};
    }
    const std::string text = host;
    curl_free(host);
    // A host with no byte at or above 0x80 is already ASCII and is returned as curl gave it; only
    // a name with non-ASCII letters goes through the IDN conversion.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return text;
    }
    const std::wstring wide = wide_from_utf8(text);
    // The first call, with no buffer, asks for the needed length in wide characters; the second
    // fills a buffer of exactly that size and must report the same length, or the host counts as
    // unknown.
    const int length = IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring ascii(static_cast<std::size_t>(length), L'\0');
    if (IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), ascii.data(), length) != length) return {};
    return utf8_from_wide(ascii);
}

// Every error bit of the chain refuses the server but these two: without a revocation list or
// responder at hand (offline, or not asked for) a certificate's revocation is merely unknown,
// which Windows' own TLS accepts too.
constexpr DWORD k_accepted_chain_errors = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
constexpr DWORD k_untrusted_issuer =
    CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_EXPLICIT_DISTRUST;
constexpr DWORD k_name_constraint_errors =
    CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT |
    CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
    CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT;

std::string chain_refusal(DWORD errors) {
    // Masking first lets a chain pass when its only errors are an unknown or offline revocation
    // status; for example, errors = REVOCATION_STATUS_UNKNOWN | IS_NOT_TIME_VALID leaves only
    // IS_NOT_TIME_VALID and yields the expiry message.
    errors &= ~k_accepted_chain_errors;
    if (errors == 0) return {};
    // The groups are tested in a fixed order and the first match names the reason, so a chain that
    // is both untrusted at its root and expired is reported as not issued by a trusted authority.
    if (errors & k_untrusted_issuer) return "the server certificate is not issued by a trusted authority";
    if (errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return "the server certificate's signature is not valid";
    if (errors & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) {
        return "the server certificate is issued by a certificate that is not an authority";
    }
    if (errors & k_name_constraint_errors)
        return "the server certificate's names are outside what its issuer may certify";
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return "the server certificate has expired or is not yet valid";
    if (errors & CERT_TRUST_IS_REVOKED) return "the server certificate was revoked";
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "the server certificate is not for server authentication";
    // Fallback for bits that none of the groups above cover; the fixed text plus eight hex digits
    // is about 63 characters, within the 80-byte buffer.
    char text[80];
    std::snprintf(text, sizeof text, "the server certificate is not trusted (chain status 0x%08lx)",
                  static_cast<unsigned long>(errors));
    return text;
}

}  // namespace

std::string schannel_peer_refusal(CURL* handle, const PeerRules& rules) {
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr) {
        return "cannot read the connection's TLS session";
    }
    if (session->backend == CURLSSLBACKEND_NONE || session->internals == nullptr) return {};  // plain HTTP
    // Another TLS backend is refused rather than passed, because the internals pointer is read
    // below only as a Schannel context handle.
    if (session->backend != CURLSSLBACKEND_SCHANNEL) return "the TLS layer is not Schannel";
    // Turning certificate checks off also skips the host name check further down, whatever
    // check_host_name says.
    if (!rules.check_certificate) return {};

    const CERT_CONTEXT* raw = nullptr;
    if (QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) !=
            SEC_E_OK ||
        raw == nullptr) {
        return "the server sent no certificate";
    }
    const std::unique_ptr<const CERT_CONTEXT, CertificateDeleter> certificate(raw);

    // The chain is requested for the server authentication usage alone, so a certificate not valid
    // for that usage gets IS_NOT_VALID_FOR_USAGE in the chain status.
    LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
    const CERT_CHAIN_CONTEXT* raw_chain = nullptr;
    // The certificate's own store is passed as the extra store, so intermediates the server sent
    // in the handshake can complete the chain.
    if (!CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore, &chain_para, 0, nullptr,
                                 &raw_chain) ||
        raw_chain == nullptr) {
        return "cannot build the server certificate's chain";
    }
    // Declared after certificate, so the chain is freed before the certificate it was built from.
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainDeleter> chain(raw_chain);
    if (std::string refusal = chain_refusal(chain->TrustStatus.dwErrorStatus); !refusal.empty()) return refusal;

    // The SSL policy adds what Windows knows beyond the chain; the name is checked below.
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
    ssl_para.cbSize = sizeof ssl_para;
    ssl_para.dwAuthType = AUTHTYPE_SERVER;
    CERT_CHAIN_POLICY_PARA policy_para{};
    policy_para.cbSize = sizeof policy_para;
    policy_para.pvExtraPolicyPara = &ssl_para;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy_para, &status)) {
        return "cannot check the server certificate";
    }
    if (status.dwError != 0) {
        char text[80];
        std::snprintf(text, sizeof text, "the server certificate is not trusted (policy error 0x%08lx)",
                      static_cast<unsigned long>(status.dwError));
        return text;
    }

    if (!rules.check_host_name) return {};
    const std::string host = current_host(handle);
    if (host.empty()) return "cannot tell which host the connection is for";
    const auto names = certificate_names(*certificate);
    if (!names) return "cannot read the names of the server certificate";
    if (!certificate_names_match(host, *names)) return "the server certificate is not for this host";
    return {};
}

}  // namespace quorvel::update

// The update road's HTTPS on Windows against servers whose certificates the test world made
// (tls_world.py): what the program refuses, with its reason, and what it accepts.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "update/curl_http_client.h"

namespace quorvel::update {
namespace {

// An unset variable reads as "", which SetUp and the callers below treat as absent.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Two hex digits make one byte, e.g. "3082" gives {0x30, 0x82}. An odd last digit is dropped by
// the i + 1 < size bound, and std::stoi throws on a pair that is not hex.
std::vector<BYTE> from_hex(const std::string& hex) {
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The world's CA in the machine's root store for the test's time, as an administrator installs one.
class InstalledRoot {
public:
    // If the store cannot be opened or the add fails, m_certificate stays null, so installed() is
    // false and SetUp stops the test with the last error.
    explicit InstalledRoot(const std::vector<BYTE>& der) {
        m_store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        if (m_store == nullptr) return;
        CertAddEncodedCertificateToStore(m_store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                         CERT_STORE_ADD_REPLACE_EXISTING, &m_certificate);
        // Written through to the registry now, where every later opening of the store reads it.
        CertControlStore(m_store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    // Deleting the added certificate takes the test CA back out of the machine's root store when
    // the fixture ends.
    ~InstalledRoot() {
        if (m_certificate != nullptr) CertDeleteCertificateFromStore(m_certificate);  // frees it too
        if (m_store != nullptr) CertCloseStore(m_store, 0);
    }
    // Copies are deleted because two owners would both delete the same certificate and close the
    // same store.
    InstalledRoot(const InstalledRoot&) = delete;
    InstalledRoot& operator=(const InstalledRoot&) = delete;
    bool installed() const { return m_certificate != nullptr; }

private:
    HCERTSTORE m_store = nullptr;
    const CERT_CONTEXT* m_certificate = nullptr;
};

// Parses "name=port;name=port", e.g. "good=8443;expired=8444" gives {expired: 8444, good: 8443}; a
// repeated name keeps its last port.
std::map<std::string, std::string> server_ports() {
    std::map<std::string, std::string> ports;
    std::string list = environment("QUORVEL_TLS_SERVERS");
    while (!list.empty()) {
        const auto end = list.find(';');
        const std::string entry = list.substr(0, end);
        const auto equals = entry.find('=');
        ports[entry.substr(0, equals)] = entry.substr(equals + 1);
        list = end == std::string::npos ? "" : list.substr(end + 1);
    }
    return ports;
}

// Accepts every response head and gathers the body, so a test can check that the body is "ok" on
// success and empty on a refusal.
class Collect final : public ResponseSink {
public:
    std::string body;
    bool on_head(const ResponseHead&) override { return true; }
    bool on_body(std::span<const std::byte> piece) override {
        body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }
};

class ServerCertificates : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(environment("QUORVEL_TLS_SERVERS").empty()) << "run through tls_world.py";
        ASSERT_TRUE(m_root.installed()) << GetLastError();
    }

    // Fetches https://HOST:PORT-OF-SERVER/PATH through the world's proxy, which takes every name there.
    Expected<void, HttpFailure> fetch(const std::string& server, const std::string& host, const std::string& path,
                                      Collect& sink, RequestOptions options = {}) {
        // The world's proxy always replaces any proxy the caller put in options.
        options.proxy = environment("QUORVEL_TLS_PROXY");
        // at() throws std::out_of_range for a server name that the environment did not list.
        return m_client.get({.url = "https://" + host + ":" + m_ports.at(server) + path, .options = options}, sink);
    }
    std::string port(const std::string& server) { return m_ports.at(server); }

private:
    // Members are built in declaration order, so the root is in the store before the ports are
    // read and the client is made.
    InstalledRoot m_root{from_hex(environment("QUORVEL_TLS_CA"))};
    std::map<std::string, std::string> m_ports = server_ports();
    CurlHttpClient m_client{"quorvel-updater/1.0.0"};
};

// Refusal reasons are compared after the "SSL certificate problem: " prefix that the loop below
// adds.
constexpr const char* untrusted = "the server certificate is not issued by a trusted authority";
constexpr const char* other_host = "the server certificate is not for this host";

TEST_F(ServerCertificates, AreRefusedWithTheirReasonOrAccepted) {
    struct Case {
        const char* what;
        std::string server, host, path;
        std::string refusal;  // empty: accepted
    };
    // The redirect case puts this port in its path, so the redirect goes to the same server under
    // a host name it has no certificate for.
    const std::string good_port = port("good");
    const Case cases[] = {
        {"a chain to the installed root, its intermediate sent", "good", "downloads.larkspan.com", "/", ""},
        {"a wildcard name", "wildcard", "downloads.larkspan.com", "/", ""},
        {"a trailing dot in the host", "good", "downloads.larkspan.com.", "/", ""},
        {"an IPv4 host and an IP address name", "ip-addresses", "127.0.0.1", "/", ""},
        {"an IPv6 host and an IP address name", "ip-addresses", "[::1]", "/", ""},
        {"a Unicode host and its A-label name", "punycode", "b\u00fccher.larkspan.com", "/", ""},
        {"an unknown CA, its certificate not sent", "unknown-ca-unsent", "downloads.larkspan.com", "/", untrusted},
        {"a leaf issued by a leaf", "leaf-issued-leaf", "downloads.larkspan.com", "/",
         "the server certificate is issued by a certificate that is not an authority"},
        {"a name outside the issuer's constraints", "outside-name-constraint", "downloads.larkspan.com", "/",
         "the server certificate's names are outside what its issuer may certify"},
        {"a broken signature, its issuer not sent", "broken-signature-unsent-issuer", "downloads.larkspan.com", "/",
         untrusted},
        {"a broken signature", "broken-signature", "downloads.larkspan.com", "/",
         "the server certificate's signature is not valid"},
        {"an expired leaf", "expired", "downloads.larkspan.com", "/",
         "the server certificate has expired or is not yet valid"},
        {"another host", "good", "other.larkspan.com", "/", other_host},
        {"a redirect to another host", "good", "downloads.larkspan.com", "/to/elsewhere.larkspan.com:" + good_port,
         other_host},
        {"a wildcard for a whole top-level domain", "star-com", "larkspan.com", "/", other_host},
        {"an IP address in a DNS name", "ip-in-dns-name", "127.0.0.1", "/", other_host},
        {"a common name *.*.com", "cn-star-star-com", "d.larkspan.com", "/", other_host},
        {"a common name *", "cn-star", "larkspan", "/", other_host},
        {"a common name d*.larkspan.com", "cn-partial-wildcard", "downloads.larkspan.com", "/", other_host},
        {"a subject of domain components only", "domain-parts-only", "larkspan.com", "/", other_host},
    };
    for (const Case& c : cases) {
        Collect sink;
        const auto result = fetch(c.server, c.host, c.path, sink);
        if (c.refusal.empty()) {
            // gtest evaluates the streamed message, and so error(), only when the expectation
            // fails, that is when result holds an error.
            EXPECT_TRUE(result) << c.what << ": " << result.error().detail;
            EXPECT_EQ(sink.body, "ok") << c.what;
        } else {
            // continue skips the checks below, which would call error() on a success.
            if (result) {
                ADD_FAILURE() << c.what << ": accepted";
                continue;
            }
            EXPECT_EQ(result.error().detail, "SSL certificate problem: " + c.refusal) << c.what;
            EXPECT_EQ(result.error().stage, HttpFailureStage::send) << c.what;
            EXPECT_EQ(sink.body, "") << c.what;
        }
    }
}

// Each switch is tried alone: accepting invalid certificates lets an untrusted chain through,
// accepting invalid host names lets a wrong host through, but the host-name switch must still
// refuse the untrusted chain.
TEST_F(ServerCertificates, TheDangerousSwitchesRelaxOnlyWhatTheyName) {
    Collect any_certificate;
    EXPECT_TRUE(
        fetch("unknown-ca-unsent", "downloads.larkspan.com", "/", any_certificate, {.accept_invalid_certs = true}));
    Collect any_host;
    EXPECT_TRUE(fetch("good", "other.larkspan.com", "/", any_host, {.accept_invalid_hostnames = true}));
    Collect still_untrusted;
    const auto result =
        fetch("unknown-ca-unsent", "downloads.larkspan.com", "/", still_untrusted, {.accept_invalid_hostnames = true});
    // ASSERT rather than EXPECT, because error() below must only be read from a failed result.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().detail, std::string("SSL certificate problem: ") + untrusted);
}

}  // namespace
}  // namespace quorvel::update

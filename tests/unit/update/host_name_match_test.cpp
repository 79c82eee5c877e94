// Whether a server certificate's names are those of the host asked for.
#include <gtest/gtest.h>

#include "update/host_name_match.h"

namespace quorvel::update {
namespace {

// Builds names from a certificate that carries alternative names, holding DNS names and optional
// raw IP address bytes.
CertificateNames alt_names(std::vector<std::string> dns, std::vector<std::vector<std::uint8_t>> ip = {}) {
    return {.has_alt_names = true, .dns_names = std::move(dns), .ip_addresses = std::move(ip)};
}
// Builds names with a common name and no alternative names, the only shape under which the table
// expects a common name to match.
CertificateNames common_name_only(std::string name) {
    return {.common_names = {std::move(name)}};
}

// Raw bytes in the form an IP alternative name holds; the leading-zero spelling of the same host
// is still expected to fail.
const std::vector<std::uint8_t> loopback_v4{127, 0, 0, 1};
// Sixteen bytes that both the bracketed short form and the bare long form of the host match in the
// table.
const std::vector<std::uint8_t> loopback_v6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

TEST(HostNameMatch, FollowsTheRulesForDnsNamesWildcardsAndAddresses) {
    // what only labels a failing case; host and names are the inputs and match the expected
    // answer.
    struct Case {
        const char* what;
        std::string host;
        CertificateNames names;
        bool match;
    };
    // The table shows that names compare without case and the host may end in one trailing dot; a
    // wildcard must be a whole left-most label standing for exactly one label, with at least two
    // labels after it; hosts must already be in A-label form; and an IP host, dotted IPv4 without
    // leading zeros or IPv6 bare or in brackets, matches only IP alternative names, never DNS or
    // common names.
    const Case cases[] = {
        {"exact name", "downloads.larkspan.com", alt_names({"downloads.larkspan.com"}), true},
        {"case ignored both ways", "Downloads.LARKSPAN.com", alt_names({"DOWNLOADS.larkspan.COM"}), true},
        {"one of several names", "larkspan.com", alt_names({"www.larkspan.com", "larkspan.com"}), true},
        {"trailing dot of the host", "downloads.larkspan.com.", alt_names({"downloads.larkspan.com"}), true},
        {"two trailing dots", "downloads.larkspan.com..", alt_names({"downloads.larkspan.com"}), false},
        {"wrong host", "evil.example", alt_names({"downloads.larkspan.com"}), false},
        {"parent domain", "larkspan.com", alt_names({"downloads.larkspan.com"}), false},
        {"suffix is not a label", "xlarkspan.com", alt_names({"larkspan.com"}), false},
        {"wildcard label", "downloads.larkspan.com", alt_names({"*.larkspan.com"}), true},
        {"wildcard is one label", "a.downloads.larkspan.com", alt_names({"*.larkspan.com"}), false},
        {"wildcard is not the base", "larkspan.com", alt_names({"*.larkspan.com"}), false},
        {"wildcard on a top-level domain", "larkspan.com", alt_names({"*.com"}), false},
        {"wildcard alone", "localhost", alt_names({"*"}), false},
        {"two wildcards", "d.larkspan.com", alt_names({"*.*.com"}), false},
        {"wildcard not left-most", "d.larkspan.com", alt_names({"d.*.com"}), false},
        {"partial wildcard", "downloads.larkspan.com", alt_names({"d*.larkspan.com"}), false},
        {"wildcard in the host", "*.larkspan.com", alt_names({"*.larkspan.com"}), false},
        {"unicode host unconverted", "b\u00fccher.larkspan.com", alt_names({"b\u00fccher.larkspan.com"}), false},
        {"A-label host", "xn--bcher-kva.larkspan.com", alt_names({"xn--bcher-kva.larkspan.com"}), true},
        {"empty label", "downloads..larkspan.com", alt_names({"downloads..larkspan.com"}), false},
        {"empty host", "", alt_names({""}), false},
        {"common name when no alt names", "downloads.larkspan.com", common_name_only("downloads.larkspan.com"), true},
        {"common name ignored beside alt names",
         "downloads.larkspan.com",
         {.has_alt_names = true, .dns_names = {"other.larkspan.com"}, .common_names = {"downloads.larkspan.com"}},
         false},
        {"common name ignored beside an IP alt name",
         "downloads.larkspan.com",
         {.has_alt_names = true, .ip_addresses = {loopback_v4}, .common_names = {"downloads.larkspan.com"}},
         false},
        {"common name *.*.com", "d.larkspan.com", common_name_only("*.*.com"), false},
        {"common name *", "larkspan", common_name_only("*"), false},
        {"common name d*.larkspan.com", "downloads.larkspan.com", common_name_only("d*.larkspan.com"), false},
        {"no names at all", "larkspan.com", {}, false},
        {"IPv4 against an IP alt name", "127.0.0.1", alt_names({}, {loopback_v4}), true},
        {"IPv4 against a dNSName", "127.0.0.1", alt_names({"127.0.0.1"}), false},
        {"IPv4 against a common name", "127.0.0.1", common_name_only("127.0.0.1"), false},
        {"IPv4 against a wildcard", "127.0.0.1", alt_names({"*.0.0.1"}), false},
        {"IPv4 with leading zeros", "127.000.0.1", alt_names({}, {loopback_v4}), false},
        {"other IPv4", "127.0.0.2", alt_names({}, {loopback_v4}), false},
        {"IPv6 in brackets", "[::1]", alt_names({}, {loopback_v6}), true},
        {"IPv6 bare, long form", "0:0:0:0:0:0:0:1", alt_names({}, {loopback_v6}), true},
        {"IPv6 against IPv4 bytes", "[::1]", alt_names({}, {loopback_v4}), false},
        {"IPv6 against a dNSName", "[::1]", alt_names({"::1", "[::1]"}), false},
        {"IPv6 mapped IPv4", "[::ffff:127.0.0.1]",
         alt_names({}, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}}), true},
        {"IPv6 with two gaps", "[1::2::3]", alt_names({}, {loopback_v6}), false},
        {"IPv6 with a zone", "[fe80::1%25eth0]", alt_names({"fe80::1%25eth0"}), false},
    };
    // EXPECT keeps going after a mismatch, and the label and host in the failure text tell which
    // case broke.
    for (const Case& c : cases) {
        EXPECT_EQ(certificate_names_match(c.host, c.names), c.match) << c.what << ": " << c.host;
    }
}

}  // namespace
}  // namespace quorvel::update

/*
 * Decides whether a server certificate's names cover a URL host. The host is first classified as
 * an IP address or a DNS name. An IP host is parsed to 4 or 16 bytes and compared byte for byte
 * with the iPAddress entries. A DNS host is lower-cased and compared label by label with the
 * dNSName entries, or with the common names when the certificate has no alternative names. The
 * functions keep no state.
 */
#include "update/host_name_match.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quorvel::update {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Always yields at least one part: "" gives one empty part, and "a..b" or "a." give empty parts,
// which callers reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Four decimal numbers up to 255, without leading zeros (which some readers take for octal).
std::optional<Bytes> parse_ipv4(std::string_view text) {
    const auto parts = split(text, '.');
    if (parts.size() != 4) return std::nullopt;
    Bytes bytes;
    for (const std::string_view part : parts) {
        // Rejects empty parts, "01" and four or more digits; three digits can still reach 999,
        // hence the check against 255.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        int value = 0;
        for (const char c : part) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Groups of hex digits, one "::" at most, and an IPv4 address as the last 32 bits if wanted.
std::optional<Bytes> parse_ipv6(std::string_view text) {
    // An empty side gives no bytes, which lets "::" stand at either end of the address.
    auto parse_groups = [](std::string_view part, bool may_end_in_ipv4) -> std::optional<Bytes> {
        Bytes bytes;
        if (part.empty()) return bytes;
        const auto groups = split(part, ':');
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const std::string_view group = groups[i];
            // Only the last group may be dotted, and only where the caller allows it.
            if (may_end_in_ipv4 && i + 1 == groups.size() && group.find('.') != std::string_view::npos) {
                const auto ipv4 = parse_ipv4(group);
                if (!ipv4) return std::nullopt;
                bytes.insert(bytes.end(), ipv4->begin(), ipv4->end());
                continue;
            }
            if (group.empty() || group.size() > 4) return std::nullopt;
            int value = 0;
            for (const char c : group) {
                const int digit = hex_value(c);
                if (digit < 0) return std::nullopt;
                value = value * 16 + digit;
            }
            // Each group becomes two bytes, high byte first.
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
            bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
        }
        return bytes;
    };
    const auto gap = text.find("::");
    if (gap == std::string_view::npos) {
        auto bytes = parse_groups(text, true);
        // Without "::" the address needs exactly 16 bytes: eight groups, or six groups and an IPv4
        // tail.
        if (!bytes || bytes->size() != 16) return std::nullopt;
        return bytes;
    }
    const std::string_view tail = text.substr(gap + 2);
    if (tail.find("::") != std::string_view::npos) return std::nullopt;
    auto head_bytes = parse_groups(text.substr(0, gap), false);
    auto tail_bytes = parse_groups(tail, true);
    // At most 14 bytes, so "::" stands for at least one zero group. For "1::2", 2 bytes plus 2
    // bytes; the head is padded with zeros to 14 and the tail appended, giving 16.
    if (!head_bytes || !tail_bytes || head_bytes->size() + tail_bytes->size() > 14) return std::nullopt;
    head_bytes->resize(16 - tail_bytes->size(), 0);
    head_bytes->insert(head_bytes->end(), tail_bytes->begin(), tail_bytes->end());
    return head_bytes;
}

// An ASCII name in lower case without its one trailing dot, or nothing for anything that
// cannot be a DNS name in A-labels (an empty label, a byte outside ASCII, a control).
std::optional<std::string> normal_dns_name(std::string_view name) {
    // Only one dot is removed; "a.." keeps "a.", which then fails on its empty label.
    if (name.ends_with('.')) name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    std::string lower;
    lower.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Space and DEL are rejected along with controls and non-ASCII bytes.
        if (byte <= 0x20 || byte >= 0x7f) return std::nullopt;
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    for (const std::string_view label : split(lower, '.')) {
        if (label.empty()) return std::nullopt;
    }
    return lower;
}

bool dns_name_matches(const std::string& host, std::string_view presented) {
    const auto name = normal_dns_name(presented);
    if (!name) return false;
    const auto host_labels = split(host, '.');
    const auto name_labels = split(*name, '.');
    // Equal label counts make a wildcard stand for exactly one host label.
    if (host_labels.size() != name_labels.size()) return false;
    const bool wildcard = name_labels[0] == "*";
    // Two labels at least after the wildcard, so that it never stands for a whole domain.
    if (wildcard && name_labels.size() < 3) return false;
    for (std::size_t i = 0; i < name_labels.size(); ++i) {
        // Any other '*', as in "d*.example.com" or "*.*.com", rejects the name.
        if (name_labels[i].find('*') != std::string_view::npos) {
            if (i != 0 || !wildcard) return false;
            continue;
        }
        // Both sides are lower-cased by now, so a plain comparison ignores case.
        if (host_labels[i] != name_labels[i]) return false;
    }
    return true;
}

std::optional<Bytes> ip_address_of(std::string_view host) {
    if (host.starts_with('[') && host.ends_with(']')) return parse_ipv6(host.substr(1, host.size() - 2));
    // A colon without brackets can only be IPv6.
    if (host.find(':') != std::string_view::npos) return parse_ipv6(host);
    return parse_ipv4(host);
}

// A host whose last label is a number is an IPv4 address or nothing: never a DNS name.
bool looks_like_ip_address(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.find_first_of(":[]") != std::string_view::npos) return true;
    const std::string_view last = host.substr(host.rfind('.') + 1);
    return !last.empty() && std::all_of(last.begin(), last.end(), is_digit);
}

}  // namespace

bool certificate_names_match(std::string_view host, const CertificateNames& names) {
    if (looks_like_ip_address(host)) {
        const auto address = ip_address_of(host);
        return address &&
               std::find(names.ip_addresses.begin(), names.ip_addresses.end(), *address) != names.ip_addresses.end();
    }
    const auto dns_host = normal_dns_name(host);
    // A host containing '*' is refused so that it cannot act as a wildcard.
    if (!dns_host || dns_host->find('*') != std::string::npos) return false;
    const auto matches = [&](const std::string& presented) { return dns_name_matches(*dns_host, presented); };
    // Once the extension is present, common names are ignored even when it lists no dNSName at
    // all.
    if (names.has_alt_names) return std::any_of(names.dns_names.begin(), names.dns_names.end(), matches);
    return std::any_of(names.common_names.begin(), names.common_names.end(), matches);
}

}  // namespace quorvel::update

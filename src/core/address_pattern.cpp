/*
 * Splits absolute URLs into scheme, host, port, path, query and fragment, and compiles address
 * patterns from that same split. Scheme, host and port are kept as exact texts, while path, query
 * and fragment become "*" globs. matches() splits the address the same way and compares part by
 * part, so a pattern and an address agree only when split_url reads both alike.
 */
#include "core/address_pattern.h"

namespace quorvel {

bool split_url(std::string_view url, UrlParts& parts) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
    parts.scheme = url.substr(0, scheme_end);
    std::string_view rest = url.substr(scheme_end + 3);
    // The fragment is cut first, then the query, so a "?" after "#" stays in the fragment.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    parts.path = slash == std::string_view::npos ? "" : rest.substr(slash);
    // User info is dropped up to the last "@", so "u@h" and "h" give the same host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    const std::size_t colon = authority.rfind(':');
    // A colon separates a port only if no "]" follows it: "[::1]" keeps its colons as host, while
    // "[::1]:8080" gives port "8080".
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        parts.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    parts.host = authority;
    return true;
}

Result<AddressPattern> AddressPattern::compile(std::string_view text) {
    const auto bad = [&](std::string_view why) {
        return fail(ErrorKind::invalid_config, "invalid address pattern `" + std::string(text) + "`: " + std::string(why));
    };
    UrlParts parts;
    if (!split_url(text, parts)) return bad("expected scheme://host");
    if (parts.host.empty()) return bad("missing host");
    for (const std::string* part : {&parts.scheme, &parts.host, &parts.port}) {
        // The space is refused too, so a pattern's exact parts carry no spaces.
        if (part->find_first_of("*?[{}()\\ ") != std::string::npos) return bad("wildcards are only allowed in path, query and fragment");
    }
    AddressPattern pattern;
    pattern.m_text = text;
    pattern.m_scheme = parts.scheme;
    pattern.m_host = parts.host;
    pattern.m_port = parts.port;
    const auto wildcard = [&](const std::string& part, bool absent, Glob& into) -> Result<void> {
        if (absent || part.empty() || part == "/") return {};
        for (char c : part) {
            if (c == '?' || c == '[' || c == '\\') return bad("only \"*\" is supported as a wildcard");
        }
        auto glob = Glob::compile(part);
        if (!glob) return Unexpected<Error>(glob.error());
        into = *glob;
        return {};
    };
    if (auto r = wildcard(parts.path, false, pattern.m_path); !r) return Unexpected<Error>(r.error());
    if (auto r = wildcard(parts.query, text.find('?') == std::string_view::npos, pattern.m_query); !r) {
        return Unexpected<Error>(r.error());
    }
    if (auto r = wildcard(parts.fragment, text.find('#') == std::string_view::npos, pattern.m_fragment); !r) {
        return Unexpected<Error>(r.error());
    }
    return pattern;
}

bool AddressPattern::matches(std::string_view address) const {
    UrlParts parts;
    if (!split_url(address, parts)) return false;
    // An address with no path is matched as "/", and an empty port matches only a pattern without
    // a port.
    return parts.scheme == m_scheme && parts.host == m_host && parts.port == m_port &&
           m_path.matches(parts.path.empty() ? "/" : parts.path) && m_query.matches(parts.query) &&
           m_fragment.matches(parts.fragment);
}

}  // namespace quorvel

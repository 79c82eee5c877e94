/*
 * Parses, orders and prints semantic versions. parse_version peels off "+build" and then "-pre",
 * checks each with valid_identifiers, and reads exactly three dot-separated numbers with
 * parse_number. compare_precedence orders by those numbers, then puts a release above its
 * pre-releases, then compares pre-release identifiers with compare_identifier_lists.
 * compare_with_build breaks any remaining tie on build metadata the same way, and to_string writes
 * the fields back in the layout the parser reads.
 */
#include "core/version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quorvel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view text) {
    std::uint64_t value = 0;
    // Rejects "01" but accepts "0". from_chars also fails on an empty part, on a sign and on
    // values above 2^64-1, and the end check catches trailing non-digits such as "2a".
    const bool leading_zero = part.size() > 1 && part[0] == '0';
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || leading_zero || ec != std::errc{} || end != part.data() + part.size()) {
        return fail(ErrorKind::invalid_input, "invalid version number `" + std::string(part) + "` in \"" +
                                                  std::string(text) + "\"");
    }
    return value;
}

// Dot-separated identifiers; numeric ones must not have leading zeros when `numeric_rule` holds.
bool valid_identifiers(std::string_view list, bool numeric_rule) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = list.find('.', start);
        const std::string_view id = list.substr(start, dot == std::string_view::npos ? list.npos : dot - start);
        // Rejects empty identifiers: "a..b", a leading or trailing dot, or nothing at all after
        // "-" or "+".
        if (id.empty()) return false;
        bool all_digits = true;
        for (char c : id) {
            if (!is_identifier_char(c)) return false;
            all_digits = all_digits && is_digit(c);
        }
        // Build metadata passes false, so "+001" is accepted while "-01" is not.
        if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    const auto bad = [&](std::string_view what) {
        return fail(ErrorKind::invalid_input, std::string(what) + " in version \"" + std::string(text) + "\"");
    };
    std::string_view rest = text;
    Version version;
    // "+" is split off first because build metadata may contain "-": in "1.0.0+a-b" the build is
    // "a-b".
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = rest.substr(plus + 1);
        if (!valid_identifiers(version.build, false)) return bad("invalid build metadata");
        rest = rest.substr(0, plus);
    }
    // Only the first "-" splits, so in "1.0.0-rc-1" the pre-release is "rc-1".
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre = rest.substr(dash + 1);
        if (!valid_identifiers(version.pre, true)) return bad("invalid pre-release");
        rest = rest.substr(0, dash);
    }
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = rest.find('.');
        const bool last = i == 2;
        if (last != (dot == std::string_view::npos)) return bad("expected major.minor.patch");
        auto number = parse_number(rest.substr(0, dot), text);
        // The number's own error is passed on unchanged.
        if (!number) return Unexpected<Error>(number.error());
        *fields[i] = *number;
        rest = last ? std::string_view{} : rest.substr(dot + 1);
    }
    return version;
}

namespace {

// Compares two dot-separated identifier lists: numeric identifiers by value and
// below alphanumeric ones, alphanumeric ones by byte order, a prefix first.
std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
    const auto all_digits = [](std::string_view id) {
        for (char c : id) {
            if (!is_digit(c)) return false;
        }
        return !id.empty();
    };
    const auto compare_numeric = [](std::string_view x, std::string_view y) {
        // Arbitrary length: drop leading zeros (allowed in build metadata), then longer is larger.
        x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
        // With leading zeros dropped, "007" and "7" compare equal, and the comparison needs no
        // size limit.
        y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
        if (x.size() != y.size()) return x.size() <=> y.size();
        return x.compare(y) <=> 0;
    };
    while (true) {
        // When one list runs out first, the one with identifiers left ranks higher, as in "alpha"
        // < "alpha.1"; two empty lists are equal.
        if (a.empty() || b.empty()) return !a.empty() <=> !b.empty();
        const std::string_view id_a = a.substr(0, a.find('.'));
        const std::string_view id_b = b.substr(0, b.find('.'));
        const bool numeric_a = all_digits(id_a);
        const bool numeric_b = all_digits(id_b);
        std::strong_ordering order = std::strong_ordering::equal;
        if (numeric_a && numeric_b) {
            order = compare_numeric(id_a, id_b);
        } else if (numeric_a != numeric_b) {
            // A numeric identifier ranks below any alphanumeric one, so "1" < "a".
            order = numeric_a ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            // Byte order puts upper case first: "Z" < "a".
            order = id_a.compare(id_b) <=> 0;
        }
        if (order != 0) return order;
        // min stops the last identifier, which has no dot after it, from removing past the end.
        a.remove_prefix(std::min(id_a.size() + 1, a.size()));
        b.remove_prefix(std::min(id_b.size() + 1, b.size()));
    }
}

}  // namespace

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
        return order;
    }
    // A release ranks above any of its pre-releases.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
    return compare_identifier_lists(a.pre, b.pre);
}

std::strong_ordering compare_with_build(const Version& a, const Version& b) {
    if (auto order = compare_precedence(a, b); order != 0) return order;
    // Reached only when precedence ties, as for 1.0.0+1 against 1.0.0+2.
    return compare_identifier_lists(a.build, b.build);
}

std::string to_string(const Version& version) {
    std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                      std::to_string(version.patch);
    if (!version.pre.empty()) out += "-" + version.pre;
    if (!version.build.empty()) out += "+" + version.build;
    return out;
}

}  // namespace quorvel

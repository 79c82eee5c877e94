#include "core/version.h"

#include <charconv>

namespace quorvel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view text) {
    std::uint64_t value = 0;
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
        if (id.empty()) return false;
        bool all_digits = true;
        for (char c : id) {
            if (!is_identifier_char(c)) return false;
            all_digits = all_digits && is_digit(c);
        }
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
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = rest.substr(plus + 1);
        if (!valid_identifiers(version.build, false)) return bad("invalid build metadata");
        rest = rest.substr(0, plus);
    }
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
        if (!number) return Unexpected<Error>(number.error());
        *fields[i] = *number;
        rest = last ? std::string_view{} : rest.substr(dot + 1);
    }
    return version;
}

std::string to_string(const Version& version) {
    std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                      std::to_string(version.patch);
    if (!version.pre.empty()) out += "-" + version.pre;
    if (!version.build.empty()) out += "+" + version.build;
    return out;
}

}  // namespace quorvel

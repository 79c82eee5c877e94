/*
 * Turns the system's locale names into dictionary names, in input order. It strips encodings and
 * modifiers, skips unusable names, and keeps the first occurrence of each.
 */
#include "shell/spelling_languages.h"

#include <algorithm>

namespace quorvel {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string_view language_of(std::string_view name) {
    return name.substr(0, name.find('_'));
}

}  // namespace

std::vector<std::string> spelling_languages(std::span<const std::string> locale_names) {
    std::vector<std::string> languages;
    for (std::string_view name : locale_names) {
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX" || !std::all_of(name.begin(), name.end(), is_name_char))
            continue;
        const bool listed = std::any_of(languages.begin(), languages.end(), [&](const std::string& known) {
            // A bare language counts as listed when an earlier name starts with it before '_'.
            // With "de_CH" kept, a later "de" is dropped, but a "de" seen first keeps a later
            // "de_CH".
            return known == name || (name.find('_') == std::string_view::npos && language_of(known) == name);
        });
        if (!listed) languages.emplace_back(name);
    }
    return languages;
}

}  // namespace quorvel

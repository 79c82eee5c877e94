#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Checked when none of the user's languages has a dictionary.
inline constexpr std::string_view k_fallback_spelling_language = "en_US";

// Dictionary names for the user's languages, most preferred first, from the locale names the
// system lists ("de_CH.UTF-8", "de_CH", "de", "C"): encodings and modifiers dropped, C and POSIX
// skipped, each name once, and a bare language left out once one of its countries is listed.
std::vector<std::string> spelling_languages(std::span<const std::string> locale_names);

}  // namespace quorvel

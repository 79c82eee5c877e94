#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// Paths meet text (the page's strings, messages, patterns) only through these helpers:
// text is UTF-8 on every system. path::string() and a path built from a std::string
// go through the ANSI code page on Windows, which mangles or drops other letters.

// A path as UTF-8 text, with the system's separators.
inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A path as UTF-8 text with "/" separators: the form path patterns are matched against.
inline std::string generic_path_text(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::u8string(text.begin(), text.end());
}

// How the system writes absolute paths: from "/" alone, or from a drive ("C:\") or a share.
enum class PathStyle { posix, windows };
#ifdef _WIN32
inline constexpr PathStyle k_path_style = PathStyle::windows;
#else
inline constexpr PathStyle k_path_style = PathStyle::posix;
#endif

// The local path a file URL's (percent-decoded) path names: "/C:/x" is "C:\x" on Windows.
std::string local_path_of_url_path(std::string_view url_path, PathStyle style = k_path_style);

}  // namespace quorvel

#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::update {

// A path as UTF-8 text, on every system (path::string() may throw on Windows).
inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::u8string(text.begin(), text.end());
}

}  // namespace quorvel::update

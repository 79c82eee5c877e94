/*
 * Builds file names for downloads: cleans a suggested name, shortens it to a byte limit without
 * splitting a UTF-8 character or dropping the extension, numbers it until it is free, and makes
 * and recognizes the hidden name a download has while incomplete. All shortening goes through fit,
 * built on split and cut. Partial names carry the run and nonce as lowercase hex, so names left by
 * another run can be found by their tag.
 */
#include "bridge/download_name.h"

#include <algorithm>
#include <cstdio>

#include "core/utf8.h"

namespace quorvel {
namespace {

// A longer tail after the last dot is part of the name, not a type to keep.
constexpr std::size_t k_max_extension_bytes = 16;
constexpr std::string_view k_partial_marker = ".quorvel-";
constexpr std::string_view k_partial_suffix = ".part";
constexpr std::size_t k_tag_digits = 16;  // run and nonce, 8 hex digits each
// Leading dot 1 + ".quorvel-" 9 + 16 hex digits + ".part" 5 = 31 bytes.
constexpr std::size_t k_partial_overhead = 1 + k_partial_marker.size() + k_tag_digits + k_partial_suffix.size();

struct Parts {
    std::string_view stem;
    std::string_view extension;  // with its dot, or empty
};

Parts split(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot (".bashrc") or a tail of more than 16 bytes, dot included, gives no extension:
    // the whole name is the stem.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > k_max_extension_bytes) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// The longest prefix of `text` of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// `stem` cut so that stem + suffix + extension fits; the extension goes only if nothing of the stem would be left.
std::string fit(std::string_view stem, std::string_view suffix, std::string_view extension, std::size_t max_bytes) {
    const std::size_t tail = suffix.size() + extension.size();
    // For stem "report", suffix " (1)", extension ".txt" and max 8, the tail of 8 does not fit, so
    // the fallback cuts "report.txt" to 4 bytes and gives "repo (1)".
    if (tail < max_bytes) {
        const std::string_view kept = cut(stem, max_bytes - tail);
        if (!kept.empty()) return std::string(kept).append(suffix).append(extension);
    }
    const std::string whole = std::string(stem).append(extension);
    return std::string(cut(whole, max_bytes > suffix.size() ? max_bytes - suffix.size() : 0)).append(suffix);
}

bool is_lower_hex(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string hex(std::uint32_t value) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
    return digits;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // Both slash kinds are separators, so a Windows-style path keeps only its last component too.
    if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    std::string name;
    for (char c : to_valid_utf8(suggested)) {
        // The unsigned compare drops C0 controls and DEL while keeping every byte of multi-byte
        // UTF-8 characters.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name.push_back(c);
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) return "download";
    return name;
}

std::string fit_download_name(std::string_view name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) return std::string(name);
    const Parts parts = split(name);
    return fit(parts.stem, {}, parts.extension, max_bytes);
}

std::string unique_download_name(const std::string& name, std::size_t max_bytes,
                                 const std::function<bool(const std::string&)>& exists) {
    std::string candidate = fit_download_name(name, max_bytes);
    const Parts parts = split(candidate);
    const std::string stem(parts.stem);
    const std::string extension(parts.extension);
    // Each numbered candidate is refit from the stem and extension of the fitted name: "a.txt"
    // taken gives "a (1).txt", then "a (2).txt". The loop runs until exists reports a name free.
    for (int n = 1; exists(candidate); ++n) {
        candidate = fit(stem, " (" + std::to_string(n) + ")", extension, max_bytes);
    }
    return candidate;
}

std::string partial_download_name(std::string_view name, std::uint32_t run, std::uint32_t nonce,
                                  std::size_t max_bytes) {
    const std::size_t room = max_bytes > k_partial_overhead ? max_bytes - k_partial_overhead : 0;
    std::string partial(".");
    // For "a.zip", run 0x1 and nonce 0x2A this gives ".a.zip.quorvel-000000010000002a.part".
    partial.append(fit_download_name(name, room)).append(k_partial_marker).append(hex(run)).append(hex(nonce));
    return partial.append(k_partial_suffix);
}

bool is_leftover_partial_download(std::string_view file_name, std::uint32_t run) {
    // At least one name byte is needed besides the 31 bytes of dot, marker, tag and suffix.
    if (file_name.size() < k_partial_overhead + 1 || !file_name.starts_with('.') ||
        !file_name.ends_with(k_partial_suffix)) {
        return false;
    }
    const std::string_view tag =
        file_name.substr(file_name.size() - k_partial_suffix.size() - k_tag_digits, k_tag_digits);
    const std::string_view marker = file_name.substr(
        file_name.size() - k_partial_suffix.size() - k_tag_digits - k_partial_marker.size(), k_partial_marker.size());
    // The first 8 tag digits are the run; a name from the current run is not a leftover. Only
    // lowercase hex matches, as hex writes it.
    return marker == k_partial_marker && is_lower_hex(tag) && tag.substr(0, 8) != hex(run);
}

}  // namespace quorvel

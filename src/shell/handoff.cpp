/*
 * Encodes a later launch's working directory and arguments as NUL-separated UTF-8. It decodes both
 * the current kind and the older pipe-separated kind into a SecondLaunch. Input is made valid
 * UTF-8 before use, and any other kind yields nothing.
 */
#include "shell/handoff.h"

#include "core/utf16.h"
#include "core/utf8.h"

namespace quorvel {

std::string encode_handoff(std::string_view working_dir, std::span<const std::string> arguments) {
    std::string payload = to_valid_utf8(working_dir);
    for (const std::string& argument : arguments) {
        // The separator comes before each argument, so no arguments give the bare directory, and
        // an empty argument still leaves its NUL.
        payload.push_back('\0');
        payload += to_valid_utf8(argument);
    }
    return payload;
}

std::string encode_handoff(std::u16string_view working_dir, std::span<const std::u16string> arguments) {
    std::string payload = utf16_to_utf8(working_dir);
    for (const std::u16string& argument : arguments) {
        payload.push_back('\0');
        payload += utf16_to_utf8(argument);
    }
    return payload;
}

std::optional<SecondLaunch> decode_handoff(std::uint64_t kind, std::string_view payload) {
    char separator = '\0';
    if (kind == k_legacy_handoff_kind) {
        separator = '|';
        // Legacy payloads are cut at the first NUL, then split on '|'. For example, "C:\a|prog|x"
        // gives the directory "C:\a" and the arguments "prog" and "x".
        payload = payload.substr(0, payload.find('\0'));
    } else if (kind != k_handoff_kind) {
        return std::nullopt;
    }
    // Replacement can only add bytes that are never a separator: splitting after it is safe.
    const std::string text = to_valid_utf8(payload);
    const std::string_view view = text;
    SecondLaunch launch;
    // With no separator, the whole text is the directory and there are no arguments. A trailing
    // separator adds one empty argument.
    std::size_t cut = view.find(separator);
    launch.working_dir = std::string(view.substr(0, cut));
    while (cut != std::string_view::npos) {
        const std::size_t start = cut + 1;
        cut = view.find(separator, start);
        launch.arguments.emplace_back(view.substr(start, cut == std::string_view::npos ? cut : cut - start));
    }
    return launch;
}

}  // namespace quorvel

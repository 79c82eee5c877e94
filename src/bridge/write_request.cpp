/*
 * Turns what a page sends for file writes into checked values. Byte arrays become raw bytes, and
 * path text or file URLs become local paths with NUL and ".." refused. Option JSON becomes
 * WriteFileOptions, and a base directory number yields a joined path. The header readers
 * percent-decode or parse first, then share the checks of the JSON and text forms, and every
 * failure is the exact text the page sees.
 */
#include "bridge/write_request.h"

#include <filesystem>

#include "bridge/args.h"
#include "core/path_text.h"
#include "core/percent.h"
#include "core/utf8.h"

namespace quorvel {
namespace {

// A URL has a scheme of two or more letters followed by ":/" ("C:/x" is a path).
bool looks_like_url(const std::string& text) {
    const std::size_t colon = text.find(':');
    // The scheme must be at least two characters long, so a drive path such as "C:/x" stays a
    // path: "ab:/" qualifies, "a:/" does not.
    if (colon == std::string::npos || colon < 2 || text.compare(colon, 2, ":/") != 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The first character must be a letter, and later ones may also be digits, "+", "-" or
        // "."; "1x:/" fails at index 0.
        if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

PageResult<std::string> path_of_file_url(const std::string& url) {
    const auto invalid = Unexpected<std::string>("URL is not a valid path");
    const std::string lower_scheme = url.substr(0, 7);
    if (lower_scheme != "file://" && lower_scheme != "FILE://") return invalid;
    std::string rest = url.substr(7);
    // Query and fragment are dropped before decoding, so an encoded "%3F" in the path stays part
    // of the name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return invalid;
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return invalid;
    const std::string path = percent_decode(rest.substr(slash));
    // Decoding can produce invalid UTF-8, or a NUL from "%00", so both are checked after it.
    if (!is_valid_utf8(path) || path.find('\0') != std::string::npos) return invalid;
    return local_path_of_url_path(path);
}

Expected<void, std::string> read_flag(const nlohmann::json& object, const char* key, bool& into) {
    const auto found = object.find(key);
    // A missing or null key leaves `into` unchanged, so absent flags keep the defaults already
    // set.
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_boolean()) {
        return Unexpected<std::string>("invalid type: " + describe_json(*found) + ", expected a boolean");
    }
    into = found->get<bool>();
    return {};
}

PageResult<WriteFileOptions> options_from_object(const nlohmann::json& object, bool open_command) {
    WriteFileOptions options;
    if (object.is_null()) return options;
    if (!object.is_object()) return Unexpected<std::string>("invalid type: " + describe_json(object) + ", expected a map");
    if (open_command) {
        // "plugin:fs|open" starts from nothing set: the page states what it wants.
        options.open = {.append = false, .create = false, .create_new = false, .truncate = false};
        if (auto r = read_flag(object, "read", options.open.read); !r) return Unexpected<std::string>(r.error());
        if (auto r = read_flag(object, "truncate", options.open.truncate); !r) return Unexpected<std::string>(r.error());
        // write and append are read here only to require one of them; append is read again below
        // into options.open.append.
        bool write = false;
        if (auto r = read_flag(object, "write", write); !r) return Unexpected<std::string>(r.error());
        bool append = false;
        if (auto r = read_flag(object, "append", append); !r) return Unexpected<std::string>(r.error());
        if (!write && !append) return Unexpected<std::string>("files can only be opened for writing");
    }
    if (auto r = read_flag(object, "append", options.open.append); !r) return Unexpected<std::string>(r.error());
    if (auto r = read_flag(object, "create", options.open.create); !r) return Unexpected<std::string>(r.error());
    if (auto r = read_flag(object, "createNew", options.open.create_new); !r) return Unexpected<std::string>(r.error());
    // For write_file, truncate follows append: with defaults truncate is true, with "append": true
    // it is false, so a plain write replaces the file and an append extends it.
    if (!open_command) options.open.truncate = !options.open.append;
    if (const auto mode = object.find("mode"); mode != object.end() && !mode->is_null()) {
        // Only an integer from 0 to 0xFFFFFFFF fits the u32 mode; -1 or 1.5 is refused with the
        // type message.
        if (!mode->is_number_unsigned() || mode->get<std::uint64_t>() > 0xFFFFFFFFu) {
            return Unexpected<std::string>("invalid type: " + describe_json(*mode) + ", expected u32");
        }
        options.open.mode = mode->get<std::uint32_t>();
    }
    if (const auto base = object.find("baseDir"); base != object.end() && !base->is_null()) {
        if (!base->is_number_integer()) {
            return Unexpected<std::string>("invalid type: " + describe_json(*base) + ", expected an integer");
        }
        options.base_dir = base->get<std::int64_t>();
    }
    return options;
}

}  // namespace

PageResult<std::string> bytes_from_json(const nlohmann::json& value) {
    if (!value.is_array()) return Unexpected<std::string>("unexpected invoke body");
    std::string bytes;
    bytes.reserve(value.size());
    for (const nlohmann::json& element : value) {
        // Each element must be an integer from 0 to 255; 256, -1 or "a" ends the read with that
        // element in the message.
        if (!element.is_number_integer() || element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255) {
            return Unexpected<std::string>("invalid byte in the data to write: " + element.dump());
        }
        bytes.push_back(static_cast<char>(element.get<std::int64_t>()));
    }
    return bytes;
}

PageResult<std::string> path_from_text(const std::string& text) {
    // The system would take the path as ending there, and write elsewhere than the page said.
    if (text.find('\0') != std::string::npos) return Unexpected<std::string>("path must not contain a NUL byte");
    std::string path = text;
    if (looks_like_url(text)) {
        auto local = path_of_file_url(text);
        if (!local) return local;
        path = std::move(*local);
    }
    // The check is per path component, so "a..b" passes and only a whole ".." component, as in
    // "a/../b", is refused.
    for (const auto& component : path_from_utf8(path)) {
        if (component == "..") {
            return Unexpected<std::string>("cannot traverse directory, rewrite the path without the use of `../`");
        }
    }
    return path;
}

PageResult<std::string> path_from_header(const std::map<std::string, std::string>& headers) {
    const auto header = headers.find("path");
    if (header == headers.end()) return Unexpected<std::string>("missing file path");
    const std::string decoded = percent_decode(header->second);
    // The decoded header must be UTF-8 before any path check runs.
    if (!is_valid_utf8(decoded)) return Unexpected<std::string>("path is not a valid UTF-8");
    return path_from_text(decoded);
}

PageResult<WriteFileOptions> write_options_from_header(const std::map<std::string, std::string>& headers) {
    const auto header = headers.find("options");
    if (header == headers.end() || header->second.empty() || header->second == "null" ||
        header->second == "undefined") {
        return WriteFileOptions{};
    }
    const auto invalid = [&](const std::string& message) {
        return Unexpected<std::string>("invalid write file options " + header->second + ": " + message);
    };
    // Parsing without exceptions yields a discarded value on bad JSON, which becomes the page's
    // error with the raw header quoted.
    const nlohmann::json parsed = nlohmann::json::parse(header->second, nullptr, false);
    if (parsed.is_discarded()) return invalid("expected a JSON value");
    auto options = options_from_object(parsed, false);
    if (!options) return invalid(options.error());
    return options;
}

PageResult<WriteFileOptions> open_options_from_json(const nlohmann::json& value) {
    return options_from_object(value, true);
}

PageResult<std::string> resolve_base_dir(const std::string& path, const std::optional<std::int64_t>& base_dir,
                                         const BaseDirectories& directories) {
    if (!base_dir) return path;
    // An empty `directories` function is treated like an unknown number, so any baseDir then
    // fails.
    const std::optional<std::string> base = directories ? directories(*base_dir) : std::nullopt;
    if (!base) return Unexpected<std::string>("unknown base directory " + std::to_string(*base_dir));
    // With base "/home/u" and path "a/b" this gives "/home/u/a/b".
    return path_text(path_from_utf8(*base) / path_from_utf8(path));
}

}  // namespace quorvel

#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/expected.h"
#include "core/file_io.h"

namespace quorvel {

// How "plugin:fs|write_file" and "plugin:fs|open" read what a page sends.
// Every failure is the text the page receives.
template <class T>
using PageResult = Expected<T, std::string>;

struct WriteFileOptions {
    WriteOpenOptions open;
    std::optional<std::int64_t> base_dir;
};

// The bytes to write: the raw body, or a JSON array of byte values.
PageResult<std::string> bytes_from_json(const nlohmann::json& value);

// The "path" header: percent-decoded, then a file URL or a path; ".." and NUL refused.
PageResult<std::string> path_from_header(const std::map<std::string, std::string>& headers);

// A path or file URL as text (already decoded); ".." and NUL refused.
PageResult<std::string> path_from_text(const std::string& text);

// The "options" header; absent, empty, "null" and "undefined" mean the defaults.
PageResult<WriteFileOptions> write_options_from_header(const std::map<std::string, std::string>& headers);

// Options of "plugin:fs|open" from its JSON argument.
PageResult<WriteFileOptions> open_options_from_json(const nlohmann::json& value);

// A relative path against the base directory named by `base_dir`.
using BaseDirectories = std::function<std::optional<std::string>(std::int64_t)>;
PageResult<std::string> resolve_base_dir(const std::string& path, const std::optional<std::int64_t>& base_dir,
                                         const BaseDirectories& directories);

}  // namespace quorvel

#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

// A file name that is safe to create in the downloads folder: the last path component
// of what the page or server suggested, without control characters; "download" if nothing is left.
std::string safe_download_name(std::string_view suggested);

// `name`, or "name (1).ext", "name (2).ext"… : the first that `exists` says is free.
std::string unique_download_name(const std::string& name, const std::function<bool(const std::string&)>& exists);

}  // namespace quorvel

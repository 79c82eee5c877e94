#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

// A file name that is safe to create in the downloads folder: the last path component
// of what the page or server suggested, without control characters; "download" if nothing is left.
std::string safe_download_name(std::string_view suggested);

// `name` shortened to at most `max_bytes` bytes if it is longer: the end of the stem goes, the
// extension stays, and the result is still valid UTF-8 (`name` is).
std::string fit_download_name(std::string_view name, std::size_t max_bytes);

// `name`, or "name (1).ext", "name (2).ext"… : the first that `exists` says is free, each at
// most `max_bytes` bytes long.
std::string unique_download_name(const std::string& name, std::size_t max_bytes,
                                 const std::function<bool(const std::string&)>& exists);

// The hidden name a download is written under until it is complete, at most `max_bytes` long.
// It names the run that wrote it (`run`) and tells apart downloads of one run (`nonce`).
std::string partial_download_name(std::string_view name, std::uint32_t run, std::uint32_t nonce, std::size_t max_bytes);

// Whether `file_name` is a partial download that a run other than `run` left behind.
bool is_leftover_partial_download(std::string_view file_name, std::uint32_t run);

}  // namespace quorvel

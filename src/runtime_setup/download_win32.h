#pragma once
#include <string>

#include "core/expected.h"

namespace quorvel::runtime_setup {

// The largest runtime installer accepted; the vendor's bootstrapper is a few MiB.
inline constexpr std::uint64_t k_max_download_bytes = std::uint64_t{64} << 20;

// Fetches `address` over HTTPS (redirects to https only, certificates checked as on the update
// road) into the new file `path`, created exclusively: it must not exist, and nobody else may
// open it while it is written. Only a complete 200 response counts. The failure in words.
Expected<void, std::string> download_to_new_file(const std::string& address, const std::wstring& path);

}  // namespace quorvel::runtime_setup

#pragma once
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "update/byte_chunks.h"
#include "update/installer_kind.h"
#include "update/update_error.h"

namespace quorvel::update {

// Writes the bytes to a file that must not exist yet; a partly written file is removed again.
Expected<void, UpdateError> write_new_file(const std::filesystem::path& path, const ByteChunks& bytes);

// The relative path an archive entry may be unpacked to, or nothing when the
// name is absolute, climbs out with "..", or uses "\" or ":" (drive letters,
// alternate streams, the other separator).
std::optional<std::filesystem::path> safe_entry_path(std::string_view entry_name);

// Unpacks every entry into `directory`. Refuses (as `archive`) entries that
// would leave it and symbolic-link entries.
Expected<void, UpdateError> extract_zip(const ByteChunks& archive, const std::filesystem::path& directory);

// The first regular file at the top level, in the order the file system lists
// them, whose name ends in ".exe" (NSIS) or ".msi" (MSI).
UpdateResult<std::pair<std::filesystem::path, InstallerKind>> find_installer(const std::filesystem::path& directory);

std::string io_message(const std::error_code& error, const std::filesystem::path& path);

}  // namespace quorvel::update

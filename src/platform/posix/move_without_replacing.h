#pragma once
#include <string>

namespace quorvel::posix {

enum class Moved { done, taken, failed };

// Renames the file `from` to `to` unless something (a file, a link, a folder) is already at
// `to`, which is then left as it was: `taken`. Atomic where the file system can refuse a
// rename by itself, else through `move_by_reserving`.
Moved move_without_replacing(const std::string& from, const std::string& to);

// The same for file systems that cannot refuse a rename: an empty file created exclusively
// reserves `to`, then `from` replaces that file, which was never anyone else's.
Moved move_by_reserving(const std::string& from, const std::string& to);

}  // namespace quorvel::posix

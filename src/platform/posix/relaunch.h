#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace quorvel::posix {

// Replaces this process's image with `program`, given `args` as its argument
// list (program name first). Returns only when that failed.
Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quorvel::posix

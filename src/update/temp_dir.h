#pragma once
#include <filesystem>
#include <functional>
#include <string_view>

#include "update/update_error.h"

namespace quorvel::update {

// Returns one of [A-Za-z0-9] at random.
using RandomCharacter = std::function<char()>;
char random_alphanumeric();

// Creates the new directory "{app}-{version}-updater-" + six random letters and
// digits inside `parent` (made absolute first), readable by the user only.
UpdateResult<std::filesystem::path> create_update_directory(const std::filesystem::path& parent,
                                                            std::string_view app_name, std::string_view version,
                                                            const RandomCharacter& random = random_alphanumeric);

}  // namespace quorvel::update

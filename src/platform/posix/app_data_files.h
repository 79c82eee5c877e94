#pragma once
#include <string>
#include <string_view>

#include "shell/app_data_files.h"

namespace quorvel::posix {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config: the roaming folder's equivalent.
std::string config_home(const char* xdg_config_home, const char* home);

// Whether `entry` is a temporary file that replacing `name` creates: `name`, a dot and the six
// letters or digits that mkostemp chose.
bool is_temporary_of(std::string_view name, std::string_view entry);

// The program's files under a root folder. A file is replaced by writing a temporary file beside
// it, flushing it to the disk and renaming it over the old one, never by rewriting it in place.
// Temporary files that an earlier run left behind (it was killed while writing) go at the next
// replace of the same file.
class PosixAppDataFiles final : public AppDataFiles {
public:
    explicit PosixAppDataFiles(std::string root) : m_root(std::move(root)) {}

    Result<std::string> read(std::string_view folder, std::string_view name) const override;
    Result<void> replace(std::string_view folder, std::string_view name, std::string_view content) override;

private:
    std::string m_root;
};

}  // namespace quorvel::posix

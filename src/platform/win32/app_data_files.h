#pragma once
#include <string>
#include <string_view>

#include "shell/app_data_files.h"

namespace quorvel::win32 {

// The known folder RoamingAppData, as UTF-8; empty when the system cannot say.
std::string roaming_app_data();

// Whether `entry` is a temporary file that replacing `name` creates: `name`, a dot and six
// letters or digits.
bool is_temporary_of(std::wstring_view name, std::wstring_view entry);

// The program's files under a root folder. A file is replaced by writing a temporary file beside
// it, flushing it to the disk and moving it over the old one (MoveFileExW with write-through),
// never by rewriting it in place. Temporary files an earlier run left behind go at the next
// replace of the same file.
class RoamingAppDataFiles final : public AppDataFiles {
public:
    explicit RoamingAppDataFiles(std::string root) : m_root(std::move(root)) {}

    Result<std::string> read(std::string_view folder, std::string_view name) const override;
    Result<void> replace(std::string_view folder, std::string_view name, std::string_view content) override;

private:
    std::string m_root;
};

}  // namespace quorvel::win32

#pragma once
#include <filesystem>
#include <string>

#include "core/path_text.h"

namespace quorvel::test {

// What the unit tests need of the system, one twin per platform (test_system_*.cpp).

// A name no other test run uses at the same time.
std::string unique_name(const std::string& prefix);

// Makes a symbolic link; false where the system will not make one that it reports as a link
// (Windows without the right to, Wine), so that a test can skip what needs it and say why.
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);
inline constexpr const char* k_no_symlinks = "this system makes no symbolic links that it reports as links";

// Makes a named pipe in a folder; false where there are none (Windows).
bool make_named_pipe(const std::filesystem::path& path);

// The system's error number for a file that exists / that does not, as messages end: "(os error N)".
struct SystemErrors {
    int file_exists;
    int not_found;
};
inline constexpr SystemErrors k_errors = k_path_style == PathStyle::windows ? SystemErrors{80, 2} : SystemErrors{17, 2};

}  // namespace quorvel::test

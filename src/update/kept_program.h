#pragma once
#include <filesystem>
#include <string_view>

namespace quorvel::update {

// While a newly installed program proves that it starts, the program it replaced is kept
// beside it under a hidden name that says which version replaced it, followed by a dash and six
// random letters and digits of its own, for example ".quorvel-cloud.before-0.2.0-k3x9qa". The
// new program removes it once its window shows the start page; if the new program cannot
// start, the kept copy is renamed back over it.
// The kept name without its random end, for example ".quorvel-cloud.before-0.2.0".
std::filesystem::path kept_program_path(const std::filesystem::path& program, std::string_view new_version);

// Whether `name` is such a kept copy of the program called `program_name`, of any version.
bool is_kept_program_name(std::string_view name, std::string_view program_name);

// The program started well: every kept copy beside it goes. Failures are ignored (the next
// healthy start tries again).
void remove_kept_programs(const std::filesystem::path& program) noexcept;

}  // namespace quorvel::update

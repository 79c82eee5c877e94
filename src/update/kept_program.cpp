/*
 * Builds and recognises the hidden names under which a replaced program is kept, and deletes such
 * copies found beside the real program file.
 */
#include "update/kept_program.h"

#include <string>
#include <system_error>

namespace quorvel::update {
namespace {

std::string kept_prefix(std::string_view program_name) {
    // For a program named app this yields ".app.before-", to which a version and more text are
    // appended.
    std::string prefix = ".";
    prefix.append(program_name);
    prefix.append(".before-");
    return prefix;
}

}  // namespace

std::filesystem::path kept_program_path(const std::filesystem::path& program, std::string_view new_version) {
    return program.parent_path() / (kept_prefix(program.filename().string()) + std::string(new_version));
}

bool is_kept_program_name(std::string_view name, std::string_view program_name) {
    const std::string prefix = kept_prefix(program_name);
    // The name must be strictly longer, so the bare prefix with nothing after it is not a kept
    // copy.
    return name.size() > prefix.size() && name.starts_with(prefix);
}

void remove_kept_programs(const std::filesystem::path& program) noexcept {
    try {
        std::error_code error;
        // Resolves links so that the folder and name searched are those of the actual program
        // file; any error here ends the call quietly.
        const std::filesystem::path target = std::filesystem::canonical(program, error);
        if (error) return;
        const std::string name = target.filename().string();
        for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
            if (is_kept_program_name(entry.path().filename().string(), name)) {
                std::filesystem::remove(entry.path(), error);
            }
        }
    } catch (...) {
        // Out of memory while listing a folder: the next start tries again.
    }
}

}  // namespace quorvel::update

/*
 * Creates a new owner-only directory under a parent for one update's files. Its name is built from
 * the app, the version and six random alphanumerics. The random source can be passed in, and by
 * default it draws from libsodium. Uniqueness is left to create_directory: a taken name just leads
 * to new random letters, up to k_attempts times.
 */
#include "update/temp_dir.h"

#include <sodium.h>

#include "core/path_text.h"
#include "update/store.h"

namespace quorvel::update {
namespace {

constexpr int k_attempts = 128;
constexpr std::string_view k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

char random_alphanumeric() {
    if (sodium_init() < 0) return 'x';  // the name only needs to be new; creation still refuses a taken one
    // randombytes_uniform draws evenly over the 62 characters, with no modulo bias.
    return k_alphabet[randombytes_uniform(static_cast<std::uint32_t>(k_alphabet.size()))];
}

UpdateResult<std::filesystem::path> create_update_directory(const std::filesystem::path& parent,
                                                            std::string_view app_name, std::string_view version,
                                                            const RandomCharacter& random) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::absolute(parent, error);
    if (error) return update_fail(UpdateErrorKind::io, io_message(error, parent));
    // For example, "quorvel-1.2.0-updater-" followed by six characters such as "aB3xQ9".
    const std::string stem = std::string(app_name) + "-" + std::string(version) + "-updater-";
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) name += random();
        const std::filesystem::path candidate = base / path_from_utf8(name);
        // When a directory with that name exists, create_directory returns false with no error.
        // When another kind of file exists, the error is file_exists. Both cases move on to the
        // next attempt.
        if (std::filesystem::create_directory(candidate, error)) {
            // owner_all with replace leaves read, write and execute for the owner and nothing for
            // group or others.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            return candidate;
        }
        // A taken name (directory or not) means: try another.
        if (error && error != std::errc::file_exists) {
            return update_fail(UpdateErrorKind::io, io_message(error, candidate));
        }
    }
    // Reached only after all 128 names were taken.
    return update_fail(UpdateErrorKind::io, "too many temporary files exist");
}

}  // namespace quorvel::update

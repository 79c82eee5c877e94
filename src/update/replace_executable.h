#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "update/byte_chunks.h"
#include "update/installer.h"
#include "update/update_error.h"

namespace quorvel::update {

// Replaces the program at `executable` (links resolved) atomically: the new
// bytes are written to a new file beside it with the same permission bits,
// synced, and renamed over it, so the path always names a whole program. The
// program it replaces stays beside it as the kept copy (update/kept_program.h)
// until `new_version` has started well. Fails with `io` (and leaves nothing
// behind) when the folder is not writable.
Expected<void, UpdateError> replace_executable(const std::filesystem::path& executable, const ByteChunks& bytes,
                                               std::string_view new_version);

// The Linux hand-off: a release is one ELF executable for this machine, which
// replaces the running program; the caller then restarts it.
class ExecutableReplacer final : public Installer {
public:
    explicit ExecutableReplacer(std::filesystem::path executable) : m_executable(std::move(executable)) {}
    Expected<void, UpdateError> install(const AvailableUpdate& update, const ByteChunks& verified) override;

    // The version the last successful install put in place, if any: the restart watches it.
    std::optional<std::string> installed_version() const;

private:
    std::filesystem::path m_executable;
    mutable std::mutex m_lock;
    std::optional<std::string> m_installed_version;
};

}  // namespace quorvel::update

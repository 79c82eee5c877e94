#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "update/byte_chunks.h"
#include "update/installer.h"
#include "update/update_error.h"

namespace quorvel::update {

// The program an install replaced, kept beside the new one under a name of its own
// (update/kept_program.h), and the file it is: what a rollback may put back, and nothing else.
struct KeptProgram {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// What a successful replacement leaves: the kept program, and the update lock of the program's
// folder, held until the new program has proved itself (or the old one is back). While it is
// held, no other update of a program in that folder starts, from this user or another.
struct ReplacedProgram {
    KeptProgram kept;
    posix::UniqueFd update_lock;
};

// Replaces the program at `executable` (links resolved) atomically: the new
// bytes are written to a new file beside it with the same permission bits,
// synced, and renamed over it, so the path always names a whole program. The
// program it replaces stays beside it as the kept copy until `new_version` has
// started well. Fails with `io` (and leaves nothing behind) when the folder is
// not writable or another update of it is under way.
Expected<ReplacedProgram, UpdateError> replace_executable(const std::filesystem::path& executable,
                                                          const ByteChunks& bytes, std::string_view new_version);

// What the last successful install put in place, for the restart to watch.
struct InstalledUpdate {
    std::string version;
    KeptProgram kept;
    int update_lock = -1;  // owned by the replacer
};

// The Linux hand-off: a release is one ELF executable for this machine, which
// replaces the running program; the caller then restarts it.
class ExecutableReplacer final : public Installer {
public:
    explicit ExecutableReplacer(std::filesystem::path executable) : m_executable(std::move(executable)) {}
    Expected<void, UpdateError> install(const AvailableUpdate& update, const ByteChunks& verified) override;

    std::optional<InstalledUpdate> installed() const;

private:
    std::filesystem::path m_executable;
    mutable std::mutex m_lock;
    std::optional<InstalledUpdate> m_installed;
    posix::UniqueFd m_update_lock;
};

}  // namespace quorvel::update

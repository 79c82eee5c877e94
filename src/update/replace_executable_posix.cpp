#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "update/kept_program.h"
#include "update/replace_executable.h"

namespace quorvel::update {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Appending rather than operator+ chains: GCC 12 reports a false -Wrestrict on those here.
std::string text(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out.append(part);
    return out;
}

Unexpected<UpdateError> io_failure(std::string_view what, int error_number) {
    return update_fail(UpdateErrorKind::io, text({what, ": ", std::strerror(error_number)}));
}

bool write_all(int fd, const ByteChunks& bytes) {
    for (const auto piece : bytes.pieces()) {
        const auto* at = reinterpret_cast<const char*>(piece.data());
        std::size_t left = piece.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, at, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            at += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    return true;
}

// One update of a folder's programs at a time, whoever starts it: two sessions of one install
// (two users, or two logins) could otherwise replace and roll back the same program at once.
// The lock is on the folder itself, so nothing is left behind, and it goes with the last
// descriptor of it: the watcher over the new program holds it until that has proved itself.
Expected<posix::UniqueFd, UpdateError> lock_folder_for_update(const std::filesystem::path& folder) {
    posix::UniqueFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock) return io_failure(text({"cannot open the folder ", folder.native(), " of the program"}), errno);
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return update_fail(UpdateErrorKind::io,
                               text({"cannot install the update: another update of the program in ", folder.native(),
                                     " is under way; it can be installed once that one has started"}));
        }
        if (errno != EINTR) return io_failure(text({"cannot lock the folder ", folder.native(), " of the program"}), errno);
    }
    return lock;
}

// Links the program under a new kept name, never one that exists: an earlier update's copy, or
// another session's, is never replaced.
Expected<KeptProgram, UpdateError> keep_current_program(const std::filesystem::path& target,
                                                       std::string_view new_version) {
    const std::string base = kept_program_path(target, new_version).native() + "-";
    static constexpr std::string_view k_letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return io_failure("cannot name the kept copy of the program", errno);
        }
        std::string kept = base;
        for (const unsigned char byte : random) kept.push_back(k_letters[byte % k_letters.size()]);
        if (::link(target.c_str(), kept.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return io_failure(text({"cannot keep the current program as ", kept}), errno);
        }
        struct stat info {};
        if (::lstat(kept.c_str(), &info) != 0) {
            const int cause = errno;
            ::unlink(kept.c_str());
            return io_failure(text({"cannot read ", kept}), cause);
        }
        return KeptProgram{.path = kept,
                           .device = static_cast<std::uint64_t>(info.st_dev),
                           .inode = static_cast<std::uint64_t>(info.st_ino)};
    }
    return update_fail(UpdateErrorKind::io, "cannot keep the current program: too many kept copies");
}

}  // namespace

Expected<ReplacedProgram, UpdateError> replace_executable(const std::filesystem::path& executable,
                                                          const ByteChunks& bytes, std::string_view new_version) {
    std::error_code error;
    // Replace the program itself, not a link that points to it.
    const std::filesystem::path target = std::filesystem::canonical(executable, error);
    if (error) {
        return update_fail(UpdateErrorKind::io, text({"cannot find the program to replace: ", error.message(), " (",
                                                      executable.native(), ")"}));
    }
    struct stat current {};
    if (::stat(target.c_str(), &current) != 0) return io_failure(text({"cannot read ", target.native()}), errno);

    const std::filesystem::path folder = target.parent_path();
    auto update_lock = lock_folder_for_update(folder);
    if (!update_lock) return Unexpected<UpdateError>(update_lock.error());

    std::string temporary = (folder / text({".", target.filename().native(), ".update-XXXXXX"})).native();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        const int cause = errno;
        if (cause == EACCES || cause == EPERM || cause == EROFS) {
            return io_failure(
                text({"cannot install the update: the folder ", folder.native(), " of the program is not writable"}),
                cause);
        }
        return io_failure(text({"cannot create a file beside ", target.native()}), cause);
    }
    const auto abandon = [&](std::string_view what) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        return io_failure(text({what, " ", temporary}), cause);
    };
    // Same permission bits as the running program, without set-user/group-ID.
    if (::fchmod(file.get(), current.st_mode & 0777) != 0) return abandon("cannot set the permissions of");
    if (!write_all(file.get(), bytes)) return abandon("cannot write");
    if (::fsync(file.get()) != 0) return abandon("cannot sync");
    if (::close(file.release()) != 0) return abandon("cannot close");
    // The current program stays reachable under a second name of its own: at every moment the
    // folder holds a whole old program, and after the rename a whole new one as well.
    auto kept = keep_current_program(target, new_version);
    if (!kept) {
        ::unlink(temporary.c_str());
        return Unexpected<UpdateError>(kept.error());
    }
    if (kept->device != static_cast<std::uint64_t>(current.st_dev) ||
        kept->inode != static_cast<std::uint64_t>(current.st_ino)) {
        ::unlink(kept->path.c_str());
        ::unlink(temporary.c_str());
        return update_fail(UpdateErrorKind::io,
                           text({"cannot install the update: ", target.native(), " changed while it was replaced"}));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(kept->path.c_str());
        return abandon("cannot rename into place");
    }

    // Make the rename itself durable.
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
    return ReplacedProgram{.kept = std::move(*kept), .update_lock = std::move(*update_lock)};
}

}  // namespace quorvel::update

#include <fcntl.h>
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

}  // namespace

Expected<void, UpdateError> replace_executable(const std::filesystem::path& executable, const ByteChunks& bytes,
                                               std::string_view new_version) {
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
    // The current program stays reachable under a second name: at every moment the folder
    // holds a whole old program, and after the rename a whole new one as well.
    const std::filesystem::path kept = kept_program_path(target, new_version);
    ::unlink(kept.c_str());
    if (::link(target.c_str(), kept.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        return io_failure(text({"cannot keep the current program as ", kept.native()}), cause);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(kept.c_str());
        return abandon("cannot rename into place");
    }

    // Make the rename itself durable.
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
    return {};
}

}  // namespace quorvel::update

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_io.h"

namespace quorvel {
namespace {

Unexpected<std::string> system_error() {
    return Unexpected<std::string>(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
}

}  // namespace

Expected<FileHandle, std::string> FileHandle::open_for_write(const std::string& path, const WriteOpenOptions& options) {
    int flags = (options.read ? O_RDWR : O_WRONLY) | O_CLOEXEC;
    if (options.append) flags |= O_APPEND;
    if (options.truncate && !options.append) flags |= O_TRUNC;
    if (options.create_new) {
        flags |= O_CREAT | O_EXCL;
    } else if (options.create) {
        flags |= O_CREAT;
    }
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(options.mode.value_or(0666)));
    if (fd < 0) return system_error();
    return FileHandle(fd);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

Expected<void, std::string> FileHandle::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Expected<void, std::string> FileHandle::close() {
    const int fd = m_fd;
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0) return system_error();
    return {};
}

}  // namespace quorvel

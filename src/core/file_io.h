#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace quorvel {

struct WriteOpenOptions {
    bool append = false;
    bool create = true;
    bool create_new = false;
    bool truncate = true;
    bool read = false;
    std::optional<std::uint32_t> mode;  // permission bits of a new file
};

// An open file, closed when the handle goes. Errors are the system's messages.
class FileHandle {
public:
    static Expected<FileHandle, std::string> open_for_write(const std::string& path, const WriteOpenOptions& options);
    FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    Expected<void, std::string> write_all(std::string_view bytes);
    Expected<void, std::string> close();

private:
    explicit FileHandle(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace quorvel

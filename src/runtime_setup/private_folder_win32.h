#pragma once
#include <windows.h>

#include <string>

#include "core/expected.h"

namespace quorvel::runtime_setup {

// A new folder in the user's temporary folder that only this user, the system and the
// administrators may open (its own access list, nothing inherited), removed with what it
// holds when this goes. Another user can neither put a file there nor swap one.
class PrivateFolder {
public:
    static Expected<PrivateFolder, std::string> create();
    PrivateFolder(PrivateFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    ~PrivateFolder();
    const std::wstring& path() const { return m_path; }

private:
    explicit PrivateFolder(std::wstring path) : m_path(std::move(path)) {}
    std::wstring m_path;
};

// A handle that is closed when it goes.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    FileHandle(FileHandle&& other) noexcept : m_handle(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            m_handle = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE release() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    void close() {
        if (valid()) CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

// The system's words for an error code, on one line.
std::string system_error_words(DWORD code);

}  // namespace quorvel::runtime_setup

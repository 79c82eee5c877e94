/*
 * Gives WriteTarget and FileWriter their Windows behaviour with Win32 handles. A target's folder
 * is held open without delete sharing, and the file and any temporary are addressed by full "\\?\"
 * paths built from the canonical path that handle reports. FileWriter::open chooses between
 * writing the file in place, a temporary that replaces it on commit, and a staged temporary whose
 * bytes are appended on commit. write_all writes to the open handle; commit moves the temporary,
 * appends it or closes the file, and abandon or destruction closes the handle and deletes any
 * temporary.
 */
#include <windows.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "core/file_io.h"
#include "core/wide_text.h"

namespace quorvel {

// A folder held open without delete sharing: while it is held, neither it nor any folder
// above it can be renamed or removed, so its canonical path keeps naming it.
struct FolderHandle {
    // INVALID_HANDLE_VALUE means none; copies are deleted so only one owner closes the handle.
    // path is set after the handle is opened.
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;  // canonical, "\\?\" form, no trailing separator
    explicit FolderHandle(HANDLE h, std::wstring p) : handle(h), path(std::move(p)) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

namespace {

// The default argument reads GetLastError at each call. FormatMessageW allocates the text, freed
// with LocalFree; trailing CR, LF and periods are dropped, so "The system cannot find the file
// specified.\r\n" ends as "... specified (os error 2)".
Unexpected<std::string> system_error(DWORD error = ::GetLastError()) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : L"unknown error";
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
        message.pop_back();
    }
    return Unexpected<std::string>(utf8_from_wide(message) + " (os error " + std::to_string(error) + ")");
}

Unexpected<std::string> not_a_regular_file(const char* kind) {
    return Unexpected<std::string>(std::string("not a regular file (") + kind + ")");
}

// What is at a name, judged without following a link there.
const char* kind_of(DWORD attributes) {
    // The reparse bit is tested first, so a directory link, which carries both bits, is reported
    // as a link; nullptr means the attributes are acceptable.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "a symbolic link";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a directory";
    return nullptr;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:\x" or "\\server\share\x", with either separator.
bool is_absolute(std::string_view path) {
    // OR with 0x20 folds ASCII capitals, so "C:\x" and "c:/x" pass; drive-relative "C:x" fails
    // because its third character is not a separator.
    const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                       is_separator(path[2]);
    return drive || (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]));
}

// The path a handle has reached, in the "\\?\" form (which reaches every name as it is).
Expected<std::wstring, std::string> final_path(HANDLE handle) {
    // GetFinalPathNameByHandleW returns the length without the NUL when the buffer suffices, and
    // the needed size with the NUL when not. A 300-character path first returns 301; after
    // resizing to 301 it returns 300, which is less, and the loop ends.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return system_error();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length);
    }
    // Trailing separators go, but the prefix stays: "\\?\C:\" becomes "\\?\C:".
    if (!path.starts_with(L"\\\\?\\")) path.insert(0, L"\\\\?\\");
    while (path.size() > 4 && path.back() == L'\\') path.pop_back();
    return path;
}

// "\\?\C:\x" → "C:/x", "\\?\UNC\server\share" → "//server/share"; a root keeps its separator.
std::string generic_text(std::wstring path) {
    // Eight characters "\\?\UNC\" become "\\": "\\?\UNC\srv\share\d" gives "//srv/share/d".
    // "\\?\C:" becomes "C:", regains its separator and ends as "C:/".
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        path.replace(0, 8, L"\\\\");
    } else if (path.starts_with(L"\\\\?\\")) {
        path.erase(0, 4);
    }
    if (path.size() == 2 && path[1] == L':') path.push_back(L'\\');
    std::string text = utf8_from_wide(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; sharing omits
// FILE_SHARE_DELETE, which pins the folder. Links along the path are followed, and final_path
// reports where they led.
Expected<std::shared_ptr<const FolderHandle>, std::string> open_folder(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return Unexpected<std::string>("path must not contain a NUL byte");
    const std::wstring wide = wide_from_utf8(path);
    const HANDLE handle = ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return system_error();
    // Wrapped before any check, so every error return below still closes the handle.
    auto folder = std::make_shared<FolderHandle>(handle, std::wstring());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) return system_error();
    // A file opens too with these flags; its attributes turn it away with ERROR_DIRECTORY.
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return system_error(ERROR_DIRECTORY);
    auto reached = final_path(handle);
    if (!reached) return Unexpected<std::string>(reached.error());
    folder->path = std::move(*reached);
    return std::shared_ptr<const FolderHandle>(std::move(folder));
}

// ".<name>.<random>.part", short enough for any name the folder takes.
std::string temporary_name(const std::string& name) {
    std::size_t keep = std::min<std::size_t>(name.size(), 200);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string temporary(".");
    temporary.append(name, 0, keep).append(".").append(suffix).append(".part");
    return temporary;
}

}  // namespace

Expected<std::string, std::string> canonical_folder_text(std::string_view path) {
    // The handle is released when folder goes out of scope, so nothing stays pinned.
    auto folder = open_folder(path);
    if (!folder) return Unexpected<std::string>(folder.error());
    return generic_text((*folder)->path);
}

WriteTarget::WriteTarget(std::shared_ptr<const FolderHandle> folder, std::string name, std::string canonical)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_canonical(std::move(canonical)) {}

// Either separator splits the path: "D:\dir\a.txt" gives folder "D:\dir" and name "a.txt";
// "C:\a.txt" (slash at 2) gives folder "C:\".
Expected<WriteTarget, std::string> WriteTarget::resolve(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return Unexpected<std::string>("path must not contain a NUL byte");
    if (!is_absolute(path)) return Unexpected<std::string>("not an absolute path");
    const std::size_t slash = path.find_last_of("/\\");
    std::string name(path.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") return Unexpected<std::string>("the path names no file");
    // "name:stream" would reach a stream of another file, not a file of that name.
    if (name.find(':') != std::string::npos) return system_error(ERROR_INVALID_NAME);

    // A root folder keeps its separator: "C:" alone is the drive's current folder.
    const std::string_view parent = path.substr(0, slash == 2 && path[1] == ':' ? 3 : slash);
    auto folder = open_folder(parent);
    if (!folder) return Unexpected<std::string>(folder.error());
    std::string canonical = generic_text((*folder)->path);
    if (!canonical.ends_with('/')) canonical.push_back('/');
    canonical.append(name);
    // The target keeps the folder handle, so the folder stays pinned while the target or any
    // writer made from it lives.
    return WriteTarget(std::move(*folder), std::move(name), std::move(canonical));
}

// handle is either the named file or the temporary; a non-empty temporary means that file exists
// and must be moved, appended or deleted. append_disposition is how the file is opened at commit.
struct FileWriter::State {
    std::shared_ptr<const FolderHandle> folder;
    std::wstring path;       // the file's, "\\?\" form
    std::wstring temporary;  // empty when writing in place
    bool create_new = false;
    bool staged_append = false;  // the temporary file is added to the file's end on commit
    DWORD append_disposition = OPEN_EXISTING;
    HANDLE handle = INVALID_HANDLE_VALUE;

    ~State() { discard(); }

    // Resetting the handle lets close and discard run again without closing it twice.
    void close() noexcept {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

    void discard() noexcept {
        close();
        if (!temporary.empty()) ::DeleteFileW(temporary.c_str());
        temporary.clear();
    }

    // A replaced file takes its place without ever being seen half written. Moving a name
    // over another replaces a link there, never what it points to.
    Expected<void, std::string> put_in_place() {
        // Flushed, then closed: the temporary was opened without delete sharing, which a move of
        // that file needs.
        if (!::FlushFileBuffers(handle)) return system_error();
        close();
        // Without MOVEFILE_REPLACE_EXISTING a taken name fails, which keeps create_new's promise;
        // MOVEFILE_WRITE_THROUGH returns only once the move is flushed to disk.
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (create_new ? 0 : MOVEFILE_REPLACE_EXISTING);
        if (!::MoveFileExW(temporary.c_str(), path.c_str(), flags)) {
            const DWORD error = ::GetLastError();
            // Reported with the same code open uses for create_new on an existing file.
            return system_error(error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);
        }
        // Cleared so discard does not delete a name that no longer exists or now belongs to the
        // moved file.
        temporary.clear();
        return {};
    }

    // The staged bytes, added to the end of the file; the temporary file then goes.
    Expected<void, std::string> append_staged() {
        // After the writes the file pointer is at the end; rewinding reads the staged bytes from
        // the first one.
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return system_error();
        // FILE_APPEND_DATA without write-data access puts every write at the end;
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which kind_of then rejects.
        const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          append_disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr);
        if (file == INVALID_HANDLE_VALUE) return system_error();
        // Closes the file on every exit; a close failure is reported only if nothing failed
        // before.
        const auto done = [&](Expected<void, std::string> result) {
            if (!::CloseHandle(file) && result) result = system_error();
            return result;
        };
        BY_HANDLE_FILE_INFORMATION information{};
        // GetFileType turns away pipes, consoles and other devices that opening may have reached.
        if (::GetFileType(file) != FILE_TYPE_DISK) return done(not_a_regular_file("a special file"));
        if (!::GetFileInformationByHandle(file, &information)) return done(system_error());
        if (const char* kind = kind_of(information.dwFileAttributes)) return done(not_a_regular_file(kind));
        const auto buffer = std::make_unique<char[]>(1 << 20);
        while (true) {
            DWORD read = 0;
            // Reads 1 MiB at a time until ReadFile reports zero bytes, the end of the temporary.
            if (!::ReadFile(handle, buffer.get(), 1 << 20, &read, nullptr)) return done(system_error());
            if (read == 0) break;
            for (DWORD offset = 0; offset < read;) {
                DWORD written = 0;
                if (!::WriteFile(file, buffer.get() + offset, read - offset, &written, nullptr)) {
                    return done(system_error());
                }
                offset += written;
            }
        }
        if (!::FlushFileBuffers(file)) return done(system_error());
        // Closes the temporary's handle and deletes it before the appended file is closed.
        discard();
        return done({});
    }
};

FileWriter::FileWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;
FileWriter::~FileWriter() = default;

Expected<FileWriter, std::string> FileWriter::open(const WriteTarget& target, const WriteOpenOptions& options) {
    auto state = std::make_unique<State>();
    state->folder = target.m_folder;
    // Built from the folder's pinned canonical path, so it names a file in that same folder.
    state->path = target.m_folder->path + L"\\" + wide_from_utf8(target.m_name);
    state->create_new = options.create_new;

    // Checked before opening so that opening has no effect on what is not a regular file;
    // checked again on what was opened, should the name have been swapped meanwhile.
    const DWORD attributes = ::GetFileAttributesW(state->path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // Only a missing file counts as absent; any other failure ends the open.
    if (!exists && ::GetLastError() != ERROR_FILE_NOT_FOUND) return system_error();
    if (exists && options.create_new) return system_error(ERROR_FILE_EXISTS);
    if (exists && kind_of(attributes) != nullptr) return not_a_regular_file(kind_of(attributes));
    // Missing, with neither create flag: fails without creating anything.
    if (!exists && !options.create && !options.create_new) return system_error(ERROR_FILE_NOT_FOUND);

    const DWORD access = GENERIC_WRITE | (options.read ? GENERIC_READ : 0);
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD no_follow = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    const auto regular = [](HANDLE handle) -> Expected<void, std::string> {
        if (::GetFileType(handle) != FILE_TYPE_DISK) return not_a_regular_file("a special file");
        BY_HANDLE_FILE_INFORMATION information{};
        if (!::GetFileInformationByHandle(handle, &information)) return system_error();
        if (const char* kind = kind_of(information.dwFileAttributes)) return not_a_regular_file(kind);
        return {};
    };

    if (options.append && options.stage_append) {
        state->staged_append = true;
        // CREATE_NEW fails on an existing file, OPEN_ALWAYS creates a missing one, OPEN_EXISTING
        // requires it; used at commit.
        state->append_disposition = options.create_new ? CREATE_NEW : options.create ? OPEN_ALWAYS : OPEN_EXISTING;
    } else if (options.append || !options.truncate) {
        // OPEN_ALWAYS and OPEN_EXISTING do not truncate, so without append writes overwrite from
        // the start and leave any longer tail.
        const DWORD disposition = options.create_new ? CREATE_NEW : options.create ? OPEN_ALWAYS : OPEN_EXISTING;
        // Appending: every write goes to the end, as with O_APPEND.
        const DWORD rights = options.append ? (FILE_APPEND_DATA | SYNCHRONIZE | (options.read ? GENERIC_READ : 0))
                                            : access;
        // no_follow opens a link at the name itself, so regular rejects it rather than writing
        // through it.
        state->handle = ::CreateFileW(state->path.c_str(), rights, sharing, nullptr, disposition, no_follow, nullptr);
        if (state->handle == INVALID_HANDLE_VALUE) return system_error();
        // On failure the State destructor closes the handle; no temporary exists to delete.
        if (auto checked = regular(state->handle); !checked) return Unexpected<std::string>(checked.error());
        return FileWriter(std::move(state));
    }

    // The probe asks for the rights commit will need, so a denied file fails now rather than after
    // writing.
    if (exists) {
        // Replaced, or staged, only where it could have been written.
        const HANDLE probe = ::CreateFileW(state->path.c_str(),
                                           state->staged_append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE,
                                           sharing, nullptr, OPEN_EXISTING, no_follow, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return system_error();
        auto checked = regular(probe);
        ::CloseHandle(probe);
        if (!checked) return Unexpected<std::string>(checked.error());
    }
    // Retried only when the random name is taken, at most nine tries. CREATE_NEW never overwrites,
    // and FILE_SHARE_READ alone lets others read the temporary but not write, delete or move it
    // while held.
    for (int attempt = 0; state->handle == INVALID_HANDLE_VALUE; ++attempt) {
        state->temporary = target.m_folder->path + L"\\" + wide_from_utf8(temporary_name(target.m_name));
        state->handle =
            ::CreateFileW(state->temporary.c_str(), state->staged_append ? GENERIC_READ | GENERIC_WRITE : access,
                          FILE_SHARE_READ, nullptr, CREATE_NEW, no_follow, nullptr);
        if (state->handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS || attempt == 8) {
                state->temporary.clear();
                return system_error(error);
            }
        }
    }
    return FileWriter(std::move(state));
}

Expected<void, std::string> FileWriter::write_all(std::string_view bytes) {
    // Pieces are capped at 1 GiB so the DWORD size cannot overflow: a 3 GiB string goes in three
    // WriteFile calls when each writes fully, and a partial write advances by what was written.
    if (!m_state || m_state->handle == INVALID_HANDLE_VALUE) return system_error(ERROR_INVALID_HANDLE);
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(m_state->handle, bytes.data(), piece, &written, nullptr)) return system_error();
        bytes.remove_prefix(written);
    }
    return {};
}

// On a moving or appending failure abandon closes and deletes the temporary.
Expected<void, std::string> FileWriter::commit() {
    if (!m_state || m_state->handle == INVALID_HANDLE_VALUE) return system_error(ERROR_INVALID_HANDLE);
    if (!m_state->temporary.empty()) {
        if (auto placed = m_state->staged_append ? m_state->append_staged() : m_state->put_in_place(); !placed) {
            abandon();
            return placed;
        }
        // Both helpers have already closed the handle, put_in_place through close and
        // append_staged through discard, so nothing is left to close.
        return {};
    }
    const HANDLE handle = m_state->handle;
    // Reset before CloseHandle so a failed close is not repeated by discard; later calls get
    // ERROR_INVALID_HANDLE.
    m_state->handle = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) return system_error();
    return {};
}

// Safe to call repeatedly: discard resets the handle and clears the temporary.
void FileWriter::abandon() noexcept {
    if (m_state) m_state->discard();
}

}  // namespace quorvel

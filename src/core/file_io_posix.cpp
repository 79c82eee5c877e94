/*
 * Writes a file named by an absolute path on POSIX systems, reaching its folder through a held
 * descriptor so every later step acts on that folder. WriteTarget::resolve canonicalizes the
 * parent path, walks it again one component at a time without following links, and shares the
 * resulting folder descriptor. FileWriter::open then either opens the file itself, or creates a
 * randomly named temporary file beside it: one that replaces the file, or one whose bytes are
 * appended to the file's end. write_all streams bytes to whichever descriptor is open, and commit
 * renames, appends or just closes. abandon or destruction closes the descriptor and removes any
 * temporary file left behind.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "core/file_io.h"

namespace quorvel {

// A descriptor of a folder, opened only to find files in it (O_PATH).
struct FolderHandle {
    // -1 means no descriptor. Copying is deleted, so the one owner (held through shared_ptr by
    // targets and writers) closes it exactly once.
    int fd = -1;
    explicit FolderHandle(int descriptor) : fd(descriptor) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// Used for every open of the named file or its temporary. O_NOFOLLOW makes a link at the final
// name fail instead of being followed; O_NONBLOCK makes an open that reaches a FIFO return at once
// instead of waiting; O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int k_no_follow_open = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
// 1 MiB: a single write_all of at least this many bytes gets an early writeback hint.
constexpr std::size_t k_writeback_bytes = 1u << 20;

// The default argument is evaluated at each call, so it captures errno as it stands there; ENOENT,
// for example, reads "No such file or directory (os error 2)".
Unexpected<std::string> system_error(int error = errno) {
    return Unexpected<std::string>(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
}

Unexpected<std::string> not_a_regular_file(mode_t mode) {
    // S_ISLNK is meaningful because callers stat with AT_SYMLINK_NOFOLLOW, which reports a link
    // itself rather than its target.
    const char* kind = S_ISLNK(mode)    ? "a symbolic link"
                       : S_ISDIR(mode)  ? "a directory"
                       : S_ISFIFO(mode) ? "a named pipe"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return Unexpected<std::string>(std::string("not a regular file (") + kind + ")");
}

// Resetting to -1 lets discard run again (commit, then the destructor) without closing a number
// the process may have reused.
void close_quietly(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// ".<name>.<random>.part", short enough for any name the folder takes.
std::string temporary_name(const std::string& name) {
    // At most 200 bytes of the name are kept, then the cut steps back past UTF-8 continuation
    // bytes (10xxxxxx) so no character is split: if bytes 199–200 hold one two-byte character,
    // name[200] is a continuation, keep becomes 199, and neither byte is kept. The result is at
    // most 1+200+1+16+5 = 223 bytes.
    std::size_t keep = std::min<std::size_t>(name.size(), 200);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    // One generator per thread, seeded once from random_device, so threads share no generator
    // state.
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    // Sixteen lowercase hex digits of a 64-bit value, plus the terminating NUL, fill the 17 bytes.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string temporary(".");
    temporary.append(name, 0, keep).append(".").append(suffix).append(".part");
    return temporary;
}

}  // namespace

Expected<std::string, std::string> canonical_folder_text(std::string_view path) {
    // c_str would stop at the first NUL, so realpath would see a shorter path than the one given.
    if (path.find('\0') != std::string_view::npos) return Unexpected<std::string>("path must not contain a NUL byte");
    // realpath resolves links, "." and "..", fails on a missing path, and returns a malloc'd
    // buffer that is freed once copied.
    char* real = ::realpath(std::string(path).c_str(), nullptr);
    if (real == nullptr) return system_error();
    std::string canonical(real);
    std::free(real);
    return canonical;
}

WriteTarget::WriteTarget(std::shared_ptr<const FolderHandle> folder, std::string name, std::string canonical)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_canonical(std::move(canonical)) {}

// The path splits at its last '/': "/srv/data/log.txt" gives folder "/srv/data" and name
// "log.txt"; "/x" has slash 0 and folder "/"; a trailing '/' leaves an empty name, which is
// rejected.
Expected<WriteTarget, std::string> WriteTarget::resolve(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return Unexpected<std::string>("path must not contain a NUL byte");
    if (path.empty() || path.front() != '/') return Unexpected<std::string>("not an absolute path");
    const std::size_t slash = path.rfind('/');
    std::string name(path.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") return Unexpected<std::string>("the path names no file");

    auto resolved = canonical_folder_text(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    if (!resolved) return Unexpected<std::string>(resolved.error());
    const std::string folder_path = std::move(*resolved);

    // The canonical path is walked again one folder at a time, following no link: a link
    // put in its way since it was resolved ends the walk instead of leading elsewhere.
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return system_error();
    // start = 1 skips the leading '/'; for "/" the loop never runs and the root descriptor is
    // kept. For "/srv/data" it opens "srv" (1..4), then "data" (5..9), and start becomes 10.
    for (std::size_t start = 1; start < folder_path.size();) {
        const std::size_t end = std::min(folder_path.find('/', start), folder_path.size());
        const std::string component = folder_path.substr(start, end - start);
        const int next = ::openat(folder, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which can overwrite errno.
        const int error = errno;
        ::close(folder);
        if (next < 0) return system_error(error);
        folder = next;
        start = end + 1;
    }
    // Keeps the root from producing "//name": "/" becomes "" and then "/name".
    std::string canonical = folder_path == "/" ? std::string() : folder_path;
    canonical.append("/").append(name);
    return WriteTarget(std::make_shared<const FolderHandle>(folder), std::move(name), std::move(canonical));
}

// Per-writer state. fd is either the named file itself or the temporary; a non-empty temporary
// means a file of that name exists in the folder and must be placed, appended or removed.
struct FileWriter::State {
    std::shared_ptr<const FolderHandle> folder;
    std::string name;
    std::string temporary;  // empty when writing in place
    bool create_new = false;
    bool staged_append = false;  // the temporary file is added to the file's end on commit
    int append_flags = 0;        // how the file is opened for that
    // Permission bits used only if append_staged has to create the file at commit.
    mode_t mode = 0666;
    int fd = -1;

    // A writer dropped without commit closes its descriptor and removes its temporary file.
    ~State() { discard(); }

    void discard() noexcept {
        close_quietly(fd);
        // Unlinked relative to the folder descriptor, so the temporary is found in its own folder
        // even if the folder's path has changed.
        if (!temporary.empty()) ::unlinkat(folder->fd, temporary.c_str(), 0);
        temporary.clear();
    }

    // A replaced file takes its place without ever being seen half written.
    Expected<void, std::string> put_in_place() {
        // The bytes are made durable before the name is switched to them.
        if (::fsync(fd) != 0) return system_error();
        int placed = 0;
        if (create_new) {
            // RENAME_NOREPLACE fails with EEXIST if the name was taken after open, keeping
            // create_new's promise.
            placed = ::renameat2(folder->fd, temporary.c_str(), folder->fd, name.c_str(), RENAME_NOREPLACE);
            if (placed != 0 && errno == EINVAL) {  // a file system without it: a link fails on a taken name too
                placed = ::linkat(folder->fd, temporary.c_str(), folder->fd, name.c_str(), 0);
                // After linkat the file has both names; the temporary one is dropped, and a
                // failure there is ignored.
                if (placed == 0) ::unlinkat(folder->fd, temporary.c_str(), 0);
            }
        } else {
            // renameat atomically replaces whatever entry holds the name, a link included, never
            // its target.
            placed = ::renameat(folder->fd, temporary.c_str(), folder->fd, name.c_str());
        }
        if (placed != 0) return system_error();
        // Cleared at once: the temporary name no longer exists, and discard must not unlink a name
        // that another process could now be using.
        temporary.clear();
        // The new name is made durable too; a folder that cannot be synced still holds it.
        if (const int listing = ::openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); listing >= 0) {
            ::fsync(listing);
            ::close(listing);
        }
        return {};
    }

    // The staged bytes, added to the end of the file; the temporary file then goes.
    Expected<void, std::string> append_staged() {
        // After the writes the offset is at the end; rewinding reads the staged bytes back from
        // the first one.
        if (::lseek(fd, 0, SEEK_SET) != 0) return system_error();
        // O_APPEND puts each write at the file's end as it stands then, even if others appended
        // since open; mode applies only if O_CREAT creates the file.
        int file = ::openat(folder->fd, name.c_str(), append_flags, mode);
        if (file < 0) return system_error();
        // Closes the file on every exit; a close failure is reported only when nothing failed
        // before, so the first error wins.
        const auto done = [&](Expected<void, std::string> result) {
            if (::close(file) != 0 && result) result = system_error();
            return result;
        };
        struct stat status {};
        if (::fstat(file, &status) != 0) return done(system_error());
        // Checked again because the name may have been replaced since open probed it.
        if (!S_ISREG(status.st_mode)) return done(not_a_regular_file(status.st_mode));
        const auto buffer = std::make_unique<char[]>(1 << 20);
        while (true) {
            // Reads in 1 MiB chunks; EINTR retries, and the inner loop resubmits whatever a short
            // write left.
            const ssize_t got = ::read(fd, buffer.get(), 1 << 20);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return done(system_error());
            if (got == 0) break;
            for (ssize_t offset = 0; offset < got;) {
                const ssize_t written = ::write(file, buffer.get() + offset, static_cast<std::size_t>(got - offset));
                if (written < 0 && errno == EINTR) continue;
                if (written < 0) return done(system_error());
                offset += written;
            }
        }
        if (::fsync(file) != 0) return done(system_error());
        ::unlinkat(folder->fd, temporary.c_str(), 0);
        // commit closes fd afterwards; discard finds no temporary to remove.
        temporary.clear();
        return done({});
    }
};

FileWriter::FileWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FileWriter::FileWriter(FileWriter&&) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&&) noexcept = default;
FileWriter::~FileWriter() = default;

// Three paths: append with stage_append stages into a temporary; append, or no truncate, writes in
// place; otherwise a temporary replaces the file.
Expected<FileWriter, std::string> FileWriter::open(const WriteTarget& target, const WriteOpenOptions& options) {
    const int folder = target.m_folder->fd;
    const char* name = target.m_name.c_str();
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW reports a link at the name as a link, which the regular-file check below
    // rejects.
    bool exists = ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    // errno is read only when fstatat failed; any error other than a missing name ends the open.
    if (!exists && errno != ENOENT) return system_error();
    if (exists && options.create_new) return system_error(EEXIST);
    // Checked before opening so that opening has no effect on a pipe or a device; checked
    // again on what was opened, should the name have been swapped meanwhile.
    if (exists && !S_ISREG(status.st_mode)) return not_a_regular_file(status.st_mode);
    // Missing, with neither create flag: ENOENT, without creating anything.
    if (!exists && !options.create && !options.create_new) return system_error(ENOENT);

    auto state = std::make_unique<State>();
    state->folder = target.m_folder;
    state->name = target.m_name;
    state->create_new = options.create_new;
    // Used only for in-place files and replacement temporaries; a staged temporary is always
    // O_RDWR because append_staged reads it back.
    const int access = options.read ? O_RDWR : O_WRONLY;
    // Writes into the outer status, so after a probe status holds the probed file's fstat result,
    // which the mode copy below relies on.
    const auto regular = [&](int fd) -> Expected<void, std::string> {
        if (::fstat(fd, &status) != 0) return system_error();
        if (!S_ISREG(status.st_mode)) return not_a_regular_file(status.st_mode);
        return {};
    };

    if (options.append && options.stage_append) {
        state->staged_append = true;
        // Stored for append_staged, which opens the file only at commit.
        state->append_flags = O_WRONLY | O_APPEND | k_no_follow_open |
                              (options.create_new ? O_CREAT | O_EXCL : options.create ? O_CREAT : 0);
        state->mode = static_cast<mode_t>(options.mode.value_or(0666));
        if (exists) {
            // Staged only where it could be appended to.
            const int probe = ::openat(folder, name, O_WRONLY | O_APPEND | k_no_follow_open);
            if (probe < 0) return system_error();
            auto checked = regular(probe);
            ::close(probe);
            if (!checked) return Unexpected<std::string>(checked.error());
        }
    } else if (options.append || !options.truncate) {
        // No O_TRUNC on this path: without append, writes overwrite from offset 0 and leave any
        // longer tail in place.
        int flags = access | k_no_follow_open;
        if (options.append) flags |= O_APPEND;
        if (options.create_new) {
            flags |= O_CREAT | O_EXCL;
        } else if (options.create) {
            flags |= O_CREAT;
        }
        state->fd = ::openat(folder, name, flags, static_cast<mode_t>(options.mode.value_or(0666)));
        if (state->fd < 0) return system_error();
        // On failure the State destructor closes the descriptor; no temporary exists to remove.
        if (auto checked = regular(state->fd); !checked) return Unexpected<std::string>(checked.error());
        return FileWriter(std::move(state));
    }

    mode_t mode = static_cast<mode_t>(options.mode.value_or(0666));
    if (exists && !state->staged_append) {
        // Replaced only where it could have been overwritten, and with its own permission bits.
        const int probe = ::openat(folder, name, O_WRONLY | k_no_follow_open);
        if (probe < 0) return system_error();
        auto checked = regular(probe);
        ::close(probe);
        if (!checked) return Unexpected<std::string>(checked.error());
        // The replacement keeps the existing file's bits: a 0640 file is replaced by a 0640 file.
        mode = status.st_mode & 0777;
    }
    // The staged temporary is owner-only; it is never put in place, only read back.
    if (state->staged_append) mode = S_IRUSR | S_IWUSR;
    // Retried only when the random name is taken (EEXIST), at most nine tries (attempt 0 to 8);
    // any other error fails at once.
    for (int attempt = 0; state->fd < 0; ++attempt) {
        state->temporary = temporary_name(state->name);
        state->fd = ::openat(folder, state->temporary.c_str(),
                             (state->staged_append ? O_RDWR : access) | O_CREAT | O_EXCL | k_no_follow_open,
                             exists ? S_IRUSR | S_IWUSR : mode);
        if (state->fd < 0 && (errno != EEXIST || attempt == 8)) {
            state->temporary.clear();
            return system_error();
        }
    }
    if (exists && !state->staged_append && ::fchmod(state->fd, mode) != 0) return system_error();
    return FileWriter(std::move(state));
}

// write may write fewer bytes than asked, so the loop resubmits the rest; EINTR retries the same
// bytes.
Expected<void, std::string> FileWriter::write_all(std::string_view bytes) {
    if (!m_state || m_state->fd < 0) return system_error(EBADF);
    // A large write starts going to the disk at once, so that the sync at the end has little
    // left to wait for (a hint only: it syncs nothing and fails on nothing).
    const auto length = static_cast<off_t>(bytes.size());
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_state->fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (static_cast<std::size_t>(length) >= k_writeback_bytes) {
        // After the write the offset is its end, appends included.
        if (const off_t end = ::lseek(m_state->fd, 0, SEEK_CUR); end >= length) {
            ::sync_file_range(m_state->fd, end - length, length, SYNC_FILE_RANGE_WRITE);
        }
    }
    return {};
}

// On a placing or appending failure abandon closes the descriptor and removes the temporary, so
// the writer is left without one.
Expected<void, std::string> FileWriter::commit() {
    if (!m_state || m_state->fd < 0) return system_error(EBADF);
    if (!m_state->temporary.empty()) {
        if (auto placed = m_state->staged_append ? m_state->append_staged() : m_state->put_in_place(); !placed) {
            abandon();
            return placed;
        }
    }
    const int fd = m_state->fd;
    // Reset before close so a failed close is not repeated by discard; later write_all or commit
    // calls get EBADF.
    m_state->fd = -1;
    if (::close(fd) != 0) return system_error();
    return {};
}

// Safe to call repeatedly: discard resets the descriptor and clears the temporary name.
void FileWriter::abandon() noexcept {
    if (m_state) m_state->discard();
}

}  // namespace quorvel

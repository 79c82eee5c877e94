#pragma once
#include <cstdint>
#include <memory>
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
    // With append: the bytes go to a temporary file first and are added to the file on
    // commit(), so that an abandoned append changes nothing.
    bool stage_append = false;
};

// The canonical path of an existing folder (every link resolved), as UTF-8 with "/" as the
// separator: the form of WriteTarget::canonical() and of the patterns of path scopes.
// Errors are the system's messages.
Expected<std::string, std::string> canonical_folder_text(std::string_view path);

// The system's handle of an open folder (defined by each platform's file_io).
struct FolderHandle;

// Where a file is to be written: its folder, held open, and its name in it.
//
// The folder is found by its canonical path and then reached again without following any
// link, so the canonical path judged by the caller names the very folder the file is
// created or opened in, whatever happens to the path meanwhile. The name is never
// followed as a link either. Errors are the system's messages.
class WriteTarget {
public:
    // `path` is absolute and ends in a file name (not "." or "..").
    static Expected<WriteTarget, std::string> resolve(std::string_view path);

    // The folder's canonical path joined with the file's name.
    const std::string& canonical() const { return m_canonical; }

private:
    friend class FileWriter;
    WriteTarget(std::shared_ptr<const FolderHandle> folder, std::string name, std::string canonical);

    std::shared_ptr<const FolderHandle> m_folder;
    std::string m_name;
    std::string m_canonical;
};

// Bytes going into one regular file; nothing else (a link, a pipe, a device) is ever written.
//
// A file opened to be truncated (and not appended to) is replaced: the bytes go to a hidden
// temporary file beside it, which takes its name (and its permission bits) on commit().
// Until then, and whenever the writer is abandoned, the old file is untouched. A staged
// append also goes to such a file, and is added to the end of the file on commit(). Other
// files are written in place. Errors are the system's messages.
class FileWriter {
public:
    static Expected<FileWriter, std::string> open(const WriteTarget& target, const WriteOpenOptions& options);

    FileWriter(FileWriter&&) noexcept;
    FileWriter& operator=(FileWriter&&) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();  // abandons what was not committed

    Expected<void, std::string> write_all(std::string_view bytes);
    // Makes the bytes the file's content (a replaced file: flushed, then put in place) and
    // closes the writer. On failure the writer is abandoned.
    Expected<void, std::string> commit();
    // Closes the writer; a replaced file stays as it was and the temporary file goes.
    void abandon() noexcept;

private:
    struct State;
    explicit FileWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace quorvel

/*
 * Reads whole files under the roaming application-data root and replaces them through a uniquely
 * named temporary file beside each one. A replace makes any missing folders, deletes temporaries
 * an earlier run left, then writes, flushes and moves a new temporary over the target with
 * write-through. The temporary is deleted on any failure. The names made by `create_temporary` and
 * the check in `is_temporary_of` share one length and alphabet, so they must change together.
 */
#include "platform/win32/app_data_files.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <random>

#include "platform/win32/system_message.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

constexpr std::size_t k_temporary_letters = 6;
constexpr std::wstring_view k_letters = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

Unexpected<Error> io_error(std::string_view what, const std::wstring& path) {
    return fail(ErrorKind::io, std::string(what) + " " + from_wide(path) + ": " + system_message(::GetLastError()));
}

// Like `mkdir -p` below the root, which exists.
Result<void> make_folders(const std::wstring& root, const std::wstring& below) {
    std::wstring path = root;
    // Adds one backslash-separated part of `below` at a time, so root R with below a\b creates
    // R\a, then R\a\b. A folder that already exists counts as success.
    for (std::size_t start = 0; start <= below.size();) {
        const std::size_t end = std::min(below.find(L'\\', start), below.size());
        path += L'\\';
        path += below.substr(start, end - start);
        if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return io_error("cannot create", path);
        }
        start = end + 1;
    }
    return {};
}

Result<void> write_all(HANDLE file, std::string_view bytes, const std::wstring& path) {
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so at most 2^30 bytes go per call and 3 GiB takes three
        // calls. A short write simply leaves the rest for the next pass.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return io_error("cannot write", path);
        bytes.remove_prefix(written);
    }
    return {};
}

void remove_stale_temporaries(const std::wstring& folder, const std::wstring& name) {
    WIN32_FIND_DATAW entry{};
    const UniqueSearch search(::FindFirstFileW((folder + L"\\" + name + L".*").c_str(), &entry));
    if (!search) return;
    do {
        // Only plain files are deleted; a folder or reparse point whose name looks temporary is
        // left alone.
        const bool plain_file = (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (plain_file && is_temporary_of(name, entry.cFileName)) ::DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
    } while (::FindNextFileW(search.get(), &entry));
}

// A new file beside `path` that no one else has opened.
Result<std::pair<UniqueFile, std::wstring>> create_temporary(const std::wstring& path) {
    std::random_device seed;
    std::uniform_int_distribution<std::size_t> pick(0, k_letters.size() - 1);
    // Each try appends a dot and six random letters or digits. CREATE_NEW refuses an existing
    // name, which just means another try; any other error ends the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring temp = path + L".";
        for (std::size_t i = 0; i < k_temporary_letters; ++i) temp += k_letters[pick(seed)];
        UniqueFile file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) return std::pair{std::move(file), std::move(temp)};
        if (::GetLastError() != ERROR_FILE_EXISTS) return io_error("cannot create", temp);
    }
    return fail(ErrorKind::io, "cannot name a temporary file beside " + from_wide(path));
}

}  // namespace

std::string roaming_app_data() {
    wchar_t* found = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &found);
    const CoTaskString path(found);
    // Gives an empty string when the call fails or returns no path, and `replace` reports that as
    // an unknown folder.
    return SUCCEEDED(result) && path ? from_wide(path.get()) : std::string();
}

bool is_temporary_of(std::wstring_view name, std::wstring_view entry) {
    // For name settings.json (13 characters) the entry must be exactly 20, as in
    // settings.json.aB3xYz; an empty name matches nothing.
    if (name.empty() || entry.size() != name.size() + 1 + k_temporary_letters || !entry.starts_with(name)) return false;
    const std::wstring_view tail = entry.substr(name.size());
    return tail.front() == L'.' && tail.substr(1).find_first_not_of(k_letters) == std::wstring_view::npos;
}

Result<std::string> RoamingAppDataFiles::read(std::string_view folder, std::string_view name) const {
    const std::wstring path = to_wide(m_root) + L"\\" + to_wide(folder) + L"\\" + to_wide(name);
    // Other readers may open the file too, and FILE_SHARE_DELETE lets it be renamed or deleted
    // while it is open.
    const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return io_error("cannot open", path);
    std::string content;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return io_error("cannot read", path);
        if (got == 0) return content;
        content.append(buffer, got);
    }
}

Result<void> RoamingAppDataFiles::replace(std::string_view folder, std::string_view name, std::string_view content) {
    if (m_root.empty()) return fail(ErrorKind::io, "the roaming application-data folder is unknown");
    const std::wstring root = to_wide(m_root);
    const std::wstring dir = root + L"\\" + to_wide(folder);
    const std::wstring wide_name = to_wide(name);
    const std::wstring path = dir + L"\\" + wide_name;
    if (auto made = make_folders(root, to_wide(folder)); !made) return made;
    // Runs before the new temporary exists, so that file is never among the ones removed.
    remove_stale_temporaries(dir, wide_name);
    auto temporary = create_temporary(path);
    if (!temporary) return Unexpected<Error>(temporary.error());
    auto& [file, temp] = *temporary;
    auto written = write_all(file.get(), content, temp);
    // Flushing first makes the content reach the disk before the name points at it. Once `written`
    // holds an error, the later steps are skipped.
    if (written && !::FlushFileBuffers(file.get())) written = io_error("cannot flush", temp);
    // The temporary was opened with no sharing, so its handle is closed before the file is moved.
    file.reset();
    if (written && !::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        written = io_error("cannot move over", path);
    }
    // Any failure leaves no temporary behind; on success the temporary already carries the final
    // name.
    if (!written) ::DeleteFileW(temp.c_str());
    return written;
}

}  // namespace quorvel::win32

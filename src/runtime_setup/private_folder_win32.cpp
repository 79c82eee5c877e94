/*
 * Makes a per-user folder in the temporary folder and removes it later. create reads the temporary
 * path and this process's user SID. It builds a protected access list that grants full control
 * only to that user, the system and the administrators. It then tries random names until
 * CreateDirectoryW makes a new folder with that list. The destructor deletes the files inside and
 * then the folder. system_error_words turns Windows error codes into one line of text for all the
 * messages here.
 */
#include "runtime_setup/private_folder_win32.h"

// after windows.h
#include <bcrypt.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/wide_text.h"

namespace quorvel::runtime_setup {
namespace {

constexpr int k_attempts = 16;

struct LocalDeleter {
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// The user's SID as text, for the access list in create.
Expected<std::wstring, std::string> user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return Unexpected<std::string>("cannot read this user's identity: " + system_error_words(GetLastError()));
    }
    const FileHandle token(raw);
    DWORD size = 0;
    // The first call only reports the size the token's user information needs.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    // A size of 0 means the size query itself failed.
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return Unexpected<std::string>("cannot read this user's identity: " + system_error_words(GetLastError()));
    }
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return Unexpected<std::string>("cannot read this user's identity: " + system_error_words(GetLastError()));
    }
    // Frees the SID text with LocalFree after it has been copied into the returned string.
    const std::unique_ptr<wchar_t, LocalDeleter> owned(text);
    return std::wstring(text);
}

// 8 random bytes become 16 hex digits, giving a 38-character name that fits the 64-wide buffer.
std::wstring random_name() {
    unsigned char bytes[8] = {};
    BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    wchar_t name[64];
    std::swprintf(name, 64, L"quorvel-cloud-runtime-%02x%02x%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    return name;
}

void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // The dot entries are skipped by going straight to FindNextFileW.
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            // Only files are ever made here; a folder is left alone (and so is this one then).
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

// Example: code 5 gives the system's sentence with its trailing period and line break trimmed,
// then " (error 5)".
std::string system_error_words(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalDeleter> owned(text);
    std::string words = length > 0 ? utf8_from_wide(std::wstring_view(text, length)) : std::string();
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.')) {
        words.pop_back();
    }
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    // Without system words only "error N" remains.
    return words.empty() ? number : words + " (" + number + ")";
}

Expected<PrivateFolder, std::string> PrivateFolder::create() {
    wchar_t temporary[MAX_PATH + 1] = {};
    // The returned length leaves out the terminator; a value above MAX_PATH means the path did not
    // fit. The path ends with a backslash, so the name is appended directly below.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH) {
        return Unexpected<std::string>("cannot find the temporary folder: " + system_error_words(GetLastError()));
    }
    auto sid = user_sid();
    if (!sid) return Unexpected<std::string>(sid.error());
    // Full control for this user, the system and the administrators; protected from inheriting more.
    const std::wstring descriptor_text = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor_text.c_str(), SDDL_REVISION_1, &raw_descriptor,
                                                              nullptr)) {
        return Unexpected<std::string>("cannot describe a private folder: " + system_error_words(GetLastError()));
    }
    const std::unique_ptr<void, LocalDeleter> descriptor(raw_descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, raw_descriptor, FALSE};
    DWORD error = 0;
    // Only a name clash is retried, at most 16 times; any other error ends the loop at once.
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        std::wstring path = std::wstring(temporary) + random_name();
        // The access list is set at creation, so the folder never exists with inherited access.
        if (CreateDirectoryW(path.c_str(), &attributes)) return PrivateFolder(std::move(path));
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) break;
    }
    return Unexpected<std::string>("cannot make a private folder in " + utf8_from_wide(temporary) + ": " +
                                   system_error_words(error));
}

// A moved-from folder has an empty path, so only the last owner removes the tree.
PrivateFolder::~PrivateFolder() {
    if (!m_path.empty()) remove_tree(m_path);
}

}  // namespace quorvel::runtime_setup

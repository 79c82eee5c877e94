/*
 * Implements the Desktop services on Windows. Addresses go to shell_open, and user folders come
 * from SHGetKnownFolderPath or, for temp, from GetTempPathW. File dialog and toast callbacks are
 * rewrapped so the caller's handler runs through m_post_to_main rather than on the thread that
 * reports the result. Folder lookups that fail give an empty string or an empty optional instead
 * of an error.
 */
#include "platform/win32/win32_desktop.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/file_dialog.h"
#include "platform/win32/shell_open.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

std::optional<std::string> known_folder(const KNOWNFOLDERID& id) {
    wchar_t* found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found);
    // The caller must free this buffer with CoTaskMemFree even when the call fails, so it is
    // wrapped before the result is checked.
    const CoTaskString path(found);
    if (FAILED(result)) return std::nullopt;
    return from_wide(path.get());
}

std::string temp_folder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // Zero means failure, and a value above MAX_PATH is the size that would have been needed; both
    // yield an empty string, which user_directory returns as a present but empty value.
    if (length == 0 || length > MAX_PATH) return {};
    // For example, "C:\Users\a\Temp\" (length 16) loses its last backslash, while "C:\" (length 3)
    // keeps it.
    if (length > 3 && buffer[length - 1] == L'\\') --length;  // keep the backslash of a drive root
    return from_wide(std::wstring_view(buffer, length));
}

}  // namespace

Win32Desktop::Win32Desktop(PostToMain post_to_main, std::unique_ptr<DesktopNotifier> notifier)
    : m_post_to_main(std::move(post_to_main)), m_notifier(std::move(notifier)) {}

Result<void> Win32Desktop::open(std::string_view address) { return shell_open(address); }

// A failed lookup gives an empty string rather than no value.
std::string Win32Desktop::home_dir() const { return known_folder(FOLDERID_Profile).value_or(""); }

std::string Win32Desktop::current_dir() const {
    // The first call returns the size including the terminator, for example 8 for "C:\work".
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, path.data());
    // The second call returns the length without the terminator (7 in that example); a larger
    // value means the directory changed to a longer path between the calls, which gives an empty
    // string.
    if (length == 0 || length >= size) return {};
    path.resize(length);
    return from_wide(path);
}

std::optional<std::string> Win32Desktop::user_directory(UserDirectory directory) const {
    switch (directory) {
        case UserDirectory::home: return home_dir();
        case UserDirectory::desktop: return known_folder(FOLDERID_Desktop);
        case UserDirectory::documents: return known_folder(FOLDERID_Documents);
        case UserDirectory::downloads: return known_folder(FOLDERID_Downloads);
        case UserDirectory::music: return known_folder(FOLDERID_Music);
        case UserDirectory::pictures: return known_folder(FOLDERID_Pictures);
        case UserDirectory::videos: return known_folder(FOLDERID_Videos);
        case UserDirectory::temp: return temp_folder();
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

void Win32Desktop::show_file_dialog(FileDialogRequest request, std::function<void(DialogResult)> done) {
    // A copy of the poster is captured rather than this, so done runs on the main thread after the
    // current message.
    win32::show_file_dialog(std::move(request), [post = m_post_to_main, done = std::move(done)](DialogResult result) {
        post([done, result = std::move(result)] { done(result); });
    });
}

void Win32Desktop::show_notification(Toast toast, std::function<void(std::string)> on_action) {
    // The system reports a toast's activation on a thread of its own.
    DesktopNotifier::OnAction on_main;
    // With no handler, on_main stays empty and the notifier is given no callback.
    if (on_action) {
        on_main = [post = m_post_to_main, on_action = std::move(on_action)](std::string action_id) {
            post([on_action, action_id = std::move(action_id)] { on_action(action_id); });
        };
    }
    m_notifier->show(std::move(toast), std::move(on_main));
}

}  // namespace quorvel::win32

#include "platform/win32/download_saver.h"

#include <filesystem>
#include <random>
#include <string>

#include "bridge/download_name.h"
#include "core/run_detached.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

// In bytes of UTF-8, which are never fewer than the UTF-16 units the file system counts.
constexpr std::size_t k_name_max = 255;

std::uint32_t random_number() {
    std::random_device device;
    return device();
}

std::optional<std::wstring> downloads_folder(const Desktop& desktop) {
    const auto folder = desktop.user_directory(UserDirectory::downloads);
    if (!folder || folder->empty()) return std::nullopt;
    return to_wide(*folder);
}

bool exists_in(const std::wstring& folder, const std::string& name) {
    return ::GetFileAttributesW((folder + L"\\" + to_wide(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Moves the finished file to a free name; never over an existing file, even one that appeared
// meanwhile. The name it got, or nothing.
std::string move_into_place(const std::wstring& folder, const std::string& name, const std::wstring& part_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string free_name = unique_download_name(
            name, k_name_max, [&](const std::string& candidate) { return exists_in(folder, candidate); });
        if (::MoveFileExW(part_path.c_str(), (folder + L"\\" + to_wide(free_name)).c_str(), 0)) return free_name;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return {};
    }
    return {};
}

// Removes the partial files that an earlier run, killed while downloading, left in the folder.
void remove_leftovers(const std::wstring& folder, std::uint32_t run) {
    std::error_code error;
    for (std::filesystem::directory_iterator each(std::filesystem::path(folder), error), end; !error && each != end;
         each.increment(error)) {
        if (!is_leftover_partial_download(from_wide(each->path().filename().wstring()), run)) continue;
        std::error_code ignored;
        if (each->is_regular_file(ignored) && !each->is_symlink(ignored))
            std::filesystem::remove(each->path(), ignored);
    }
}

}  // namespace

DownloadSaver::DownloadSaver(Desktop& desktop, std::function<void(std::function<void()>)> post_to_main)
    : m_desktop(desktop), m_post_to_main(std::move(post_to_main)), m_run(random_number()) {
    // Off the main thread: the folder may be large or slow to list.
    if (auto folder = downloads_folder(m_desktop)) {
        run_detached([folder = std::move(*folder), run = m_run] { remove_leftovers(folder, run); });
    }
}

std::optional<DownloadTarget> DownloadSaver::start(std::string_view suggested_name) {
    const auto folder = downloads_folder(m_desktop);
    if (!folder) return std::nullopt;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(*folder), ignored);
    const std::string name = fit_download_name(safe_download_name(suggested_name), k_name_max);
    const std::wstring part_path =
        *folder + L"\\" + to_wide(partial_download_name(name, m_run, random_number(), k_name_max));
    Desktop& desktop = m_desktop;
    auto post = m_post_to_main;
    return DownloadTarget{
        .path = from_wide(part_path), .on_end = [&desktop, post, folder = *folder, name, part_path](DownloadEnd end) {
            const auto announce_failure = [&desktop, name] {
                desktop.show_notification({"Download failed", name, std::nullopt, std::nullopt, {}}, {});
            };
            // Off the main thread: the Downloads folder may be slow to answer.
            if (end != DownloadEnd::complete) {
                run_detached([part_path] { ::DeleteFileW(part_path.c_str()); });
                if (end == DownloadEnd::failed) announce_failure();
                return;
            }
            run_detached([&desktop, post, folder, name, part_path, announce_failure] {
                const std::string saved_as = move_into_place(folder, name, part_path);
                if (saved_as.empty()) ::DeleteFileW(part_path.c_str());
                post([&desktop, folder, saved_as, announce_failure] {
                    if (saved_as.empty()) return announce_failure();
                    desktop.show_notification(
                        {"Download complete", saved_as, std::nullopt, std::nullopt, {}},
                        [&desktop, folder](const std::string&) { (void)desktop.open(from_wide(folder)); });
                });
            });
        }};
}

}  // namespace quorvel::win32

#include "platform/gtk/download_saver.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "bridge/download_name.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {
namespace {

struct Download {
    Desktop& desktop;
    std::string folder;
    std::string name;       // as suggested, made safe
    std::string part_path;  // where the engine writes until it is done
};

bool exists_in(const std::string& folder, const std::string& name) {
    const GCharPtr path(g_build_filename(folder.c_str(), name.c_str(), nullptr));
    return g_file_test(path.get(), G_FILE_TEST_EXISTS);
}

// Moves the finished file to a free name; link() refuses to replace a file that appeared meanwhile.
std::string move_into_place(const Download& download) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = unique_download_name(
            download.name, [&](const std::string& candidate) { return exists_in(download.folder, candidate); });
        const GCharPtr target(g_build_filename(download.folder.c_str(), name.c_str(), nullptr));
        if (::link(download.part_path.c_str(), target.get()) == 0) {
            g_unlink(download.part_path.c_str());
            return name;
        }
        if (errno != EEXIST) return g_rename(download.part_path.c_str(), target.get()) == 0 ? name : std::string();
    }
    return {};
}

gboolean on_decide_destination(WebKitDownload* webkit_download, gchar* suggested, gpointer data) noexcept {
    auto* download = static_cast<Download*>(data);
    download->name = safe_download_name(suggested != nullptr ? suggested : "");
    g_mkdir_with_parents(download->folder.c_str(), 0755);
    const std::string part_name = "." + download->name + "." + std::to_string(g_random_int()) + ".part";
    download->part_path = GCharPtr(g_build_filename(download->folder.c_str(), part_name.c_str(), nullptr)).get();
    const GCharPtr uri(g_filename_to_uri(download->part_path.c_str(), nullptr, nullptr));
    webkit_download_set_allow_overwrite(webkit_download, FALSE);
    webkit_download_set_destination(webkit_download, uri.get());
    return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) noexcept {
    auto* download = static_cast<Download*>(data);
    if (!download->part_path.empty()) g_unlink(download->part_path.c_str());
    download->part_path.clear();
}

void on_finished(WebKitDownload* webkit_download, gpointer data) noexcept {
    auto* download = static_cast<Download*>(data);
    // "finished" also follows "failed"; only a complete file is moved into place.
    if (!download->part_path.empty() && g_file_test(download->part_path.c_str(), G_FILE_TEST_EXISTS)) {
        const std::string name = move_into_place(*download);
        if (!name.empty()) {
            Desktop& desktop = download->desktop;
            desktop.show_notification({"Download complete", name, std::nullopt, std::nullopt, {}},
                                      [&desktop, folder = download->folder](const std::string&) {
                                          (void)desktop.open(folder);
                                      });
        }
    }
    g_object_set_data(G_OBJECT(webkit_download), "quorvel-download", nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* webkit_download, gpointer data) noexcept {
    auto& desktop = *static_cast<Desktop*>(data);
    const std::string folder = desktop.user_directory(UserDirectory::downloads)
                                   .value_or(GCharPtr(g_build_filename(g_get_home_dir(), "Downloads", nullptr)).get());
    auto* download = new Download{desktop, folder, {}, {}};
    g_object_set_data_full(G_OBJECT(webkit_download), "quorvel-download", download,
                           [](gpointer owned) { delete static_cast<Download*>(owned); });
    g_signal_connect(webkit_download, "decide-destination", G_CALLBACK(on_decide_destination), download);
    g_signal_connect(webkit_download, "failed", G_CALLBACK(on_failed), download);
    g_signal_connect(webkit_download, "finished", G_CALLBACK(on_finished), download);
}

}  // namespace

void save_downloads(WebKitWebContext* context, Desktop& desktop) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &desktop);
}

}  // namespace quorvel::gtk

/*
 * Saves each download a page starts into the Downloads folder. A heap Download is attached to each
 * WebKitDownload as object data, so it is freed with that object unless ownership is moved away.
 * decide-destination picks the folder, a safe short name and a partial name tagged with this run's
 * random number; failed deletes the partial file; finished checks the body is complete, then moves
 * the file to a free name on a worker thread and announces it. At start a worker thread deletes
 * partial files tagged by other runs.
 */
#include "platform/gtk/download_saver.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <string>

#include "bridge/download_name.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/posix/move_without_replacing.h"

namespace quorvel::gtk {
namespace {

// Used when pathconf gives no limit; 255 bytes is the usual file name limit on Linux file systems.
constexpr std::size_t k_default_name_max = 255;

// What every download of this run shares.
struct Downloads {
    Desktop& desktop;
    std::uint32_t run;  // in this run's partial names: files with another run's are leftovers
};

struct Download {
    Downloads& downloads;
    std::string folder;
    std::size_t name_max = k_default_name_max;
    std::string name;       // as suggested, made safe and short enough
    std::string part_path;  // where the engine writes until it is done
    std::string saved_as;   // the name it was saved under, once in place
    // Set by on_failed so that on_finished, which follows it, only frees the download.
    bool failed = false;
};

std::string downloads_folder(const Desktop& desktop) {
    return desktop.user_directory(UserDirectory::downloads)
        .value_or(GCharPtr(g_build_filename(g_get_home_dir(), "Downloads", nullptr)).get());
}

std::size_t name_max(const std::string& folder) {
    // Asked per folder since the limit differs between file systems; -1, for an error or no limit,
    // and 0 fall back to the default.
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : k_default_name_max;
}

bool exists_in(const std::string& folder, const std::string& name) {
    const GCharPtr path(g_build_filename(folder.c_str(), name.c_str(), nullptr));
    GStatBuf status;
    return g_lstat(path.get(), &status) == 0;
}

// Moves the finished file to a free name; never over an existing file, even one that appeared meanwhile.
std::string move_into_place(const Download& download) {
    // If the name picked as free is created by another process before the move, the move reports
    // taken and a new name is picked. An error, or 100 rounds, gives an empty name, which callers
    // treat as failure.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            unique_download_name(download.name, download.name_max,
                                 [&](const std::string& candidate) { return exists_in(download.folder, candidate); });
        const GCharPtr target(g_build_filename(download.folder.c_str(), name.c_str(), nullptr));
        switch (posix::move_without_replacing(download.part_path, target.get())) {
            case posix::Moved::done:
                return name;
            case posix::Moved::taken:
                continue;
            case posix::Moved::failed:
                return {};
        }
    }
    return {};
}

void announce_failure(const Download& download) {
    // An empty name, as before decide-destination has run, falls back to "download".
    const std::string name = download.name.empty() ? "download" : download.name;
    download.downloads.desktop.show_notification({"Download failed", name, std::nullopt, std::nullopt, {}}, {});
}

// The engine takes a body that ends early for a whole one; the length the server announced tells.
bool is_complete(WebKitDownload* webkit_download) {
    WebKitURIResponse* response = webkit_download_get_response(webkit_download);
    if (response == nullptr) return true;
    const guint64 announced = webkit_uri_response_get_content_length(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    // An encoded body's announced length is not that of the bytes saved.
    if (announced == 0 || (encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0)) return true;
    return webkit_download_get_received_data_length(webkit_download) == announced;
}

// The partial name carries the run number and a random number, so two downloads of one name get
// different partial files. Returning TRUE tells the engine the destination is set here.
gboolean on_decide_destination(WebKitDownload* webkit_download, gchar* suggested, gpointer data) noexcept {
    auto* download = static_cast<Download*>(data);
    g_mkdir_with_parents(download->folder.c_str(), 0755);
    download->name_max = name_max(download->folder);
    download->name = fit_download_name(safe_download_name(suggested != nullptr ? suggested : ""), download->name_max);
    const std::string part_name =
        partial_download_name(download->name, download->downloads.run, g_random_int(), download->name_max);
    download->part_path = GCharPtr(g_build_filename(download->folder.c_str(), part_name.c_str(), nullptr)).get();
    const GCharPtr uri(g_filename_to_uri(download->part_path.c_str(), nullptr, nullptr));
    // With overwriting off, an existing file at the partial path makes the download fail rather
    // than be truncated.
    webkit_download_set_allow_overwrite(webkit_download, FALSE);
    webkit_download_set_destination(webkit_download, uri.get());
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) noexcept {
    auto* download = static_cast<Download*>(data);
    download->failed = true;
    if (!download->part_path.empty()) g_unlink(download->part_path.c_str());
    if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        announce_failure(*download);
}

void delete_download(gpointer owned) noexcept {
    delete static_cast<Download*>(owned);
}

// Runs on a worker thread and touches only the Download and the file system; the desktop is used
// later on the main thread. A failed move deletes the partial file.
void place_in_background(GTask* task, gpointer, gpointer data, GCancellable*) noexcept {
    auto* download = static_cast<Download*>(data);
    download->saved_as = move_into_place(*download);
    if (download->saved_as.empty()) g_unlink(download->part_path.c_str());
    g_task_return_boolean(task, TRUE);
}

void on_placed(GObject*, GAsyncResult* result, gpointer) noexcept {
    // The task still owns the Download and frees it once finalized after this returns, so the
    // notification callback copies the folder and keeps only the desktop by reference.
    auto& download = *static_cast<Download*>(g_task_get_task_data(G_TASK(result)));
    if (download.saved_as.empty()) {
        announce_failure(download);
        return;
    }
    Desktop& desktop = download.downloads.desktop;
    desktop.show_notification({"Download complete", download.saved_as, std::nullopt, std::nullopt, {}},
                              [&desktop, folder = download.folder](const std::string&) { (void)desktop.open(folder); });
}

void on_finished(WebKitDownload* webkit_download, gpointer data) noexcept {
    auto* download = static_cast<Download*>(data);
    g_signal_handlers_disconnect_by_data(webkit_download, download);
    // "finished" also follows "failed"; only a complete file is moved into place.
    if (download->failed) {
        // Clearing the data runs delete_download at once, so download is not used after this.
        g_object_set_data(G_OBJECT(webkit_download), "quorvel-download", nullptr);
    } else if (download->part_path.empty() || !is_complete(webkit_download)) {
        if (!download->part_path.empty()) g_unlink(download->part_path.c_str());
        announce_failure(*download);
        g_object_set_data(G_OBJECT(webkit_download), "quorvel-download", nullptr);
    } else {
        // Off the main thread: the Downloads folder may be slow to answer.
        g_object_steal_data(G_OBJECT(webkit_download), "quorvel-download");
        GTask* task = g_task_new(nullptr, nullptr, on_placed, nullptr);
        g_task_set_task_data(task, download, delete_download);
        g_task_run_in_thread(task, place_in_background);
        g_object_unref(task);
    }
}

void on_download_started(WebKitWebContext*, WebKitDownload* webkit_download, gpointer data) noexcept {
    auto& downloads = *static_cast<Downloads*>(data);
    // The folder is fixed now, at start, and ownership lies with the WebKitDownload; the handlers
    // only borrow the pointer.
    auto* download = new Download{downloads, downloads_folder(downloads.desktop)};
    g_object_set_data_full(G_OBJECT(webkit_download), "quorvel-download", download, delete_download);
    g_signal_connect(webkit_download, "decide-destination", G_CALLBACK(on_decide_destination), download);
    g_signal_connect(webkit_download, "failed", G_CALLBACK(on_failed), download);
    g_signal_connect(webkit_download, "finished", G_CALLBACK(on_finished), download);
}

// Removes the partial files that an earlier run, killed while downloading, left in the folder.
struct Sweep {
    std::string folder;
    std::uint32_t run;
};

void remove_leftovers(const Sweep& sweep) {
    GDir* dir = g_dir_open(sweep.folder.c_str(), 0, nullptr);
    if (dir == nullptr) return;
    while (const char* name = g_dir_read_name(dir)) {
        // Only names is_leftover_partial_download ties to another run, and only regular files:
        // lstat leaves symlinks and directories untouched.
        if (!is_leftover_partial_download(name, sweep.run)) continue;
        const GCharPtr path(g_build_filename(sweep.folder.c_str(), name, nullptr));
        GStatBuf status;
        if (g_lstat(path.get(), &status) == 0 && S_ISREG(status.st_mode)) g_unlink(path.get());
    }
    g_dir_close(dir);
}

void sweep_leftovers(GTask* task, gpointer, gpointer data, GCancellable*) noexcept {
    remove_leftovers(*static_cast<const Sweep*>(data));
    g_task_return_boolean(task, TRUE);
}

}  // namespace

void save_downloads(WebKitWebContext* context, Desktop& desktop) {
    // Random per run so this run's partial files are told apart from those of earlier runs. The
    // struct is freed with the context.
    auto* downloads = new Downloads{desktop, g_random_int()};
    g_object_set_data_full(G_OBJECT(context), "quorvel-downloads", downloads,
                           [](gpointer owned) { delete static_cast<Downloads*>(owned); });
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), downloads);

    // Off the main thread: the folder may be large or slow to list.
    GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
    // The sweep copies the folder and run number and is freed by the task after the thread
    // finishes; the task has no callback.
    g_task_set_task_data(task, new Sweep{downloads_folder(desktop), downloads->run},
                         [](gpointer owned) { delete static_cast<Sweep*>(owned); });
    g_task_run_in_thread(task, sweep_leftovers);
    g_object_unref(task);
}

}  // namespace quorvel::gtk

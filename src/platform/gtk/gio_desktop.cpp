/*
 * Provides the desktop services through GLib and GIO: opening an address with the desktop's
 * default handler, reporting the home, current, temporary and XDG special folders, and handing
 * file dialogs to the GTK chooser. Notifications go to a DesktopNotifier that is made on the first
 * toast and kept for every later one.
 */
#include "platform/gtk/gio_desktop.h"

#include <gio/gio.h>

#include "platform/gtk/file_dialog.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {

Result<void> GioDesktop::open(std::string_view address) {
    const std::string text(address);
    GError* error = nullptr;
    GCharPtr uri(text.starts_with('/') ? g_filename_to_uri(text.c_str(), nullptr, &error) : g_strdup(text.c_str()));
    if (uri && g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) return {};
    // GLib's own message is preferred; the fallback covers a failure that set no GError.
    const std::string message = error != nullptr ? error->message : "cannot open " + text;
    if (error != nullptr) g_error_free(error);
    return fail(ErrorKind::platform, message);
}

std::string GioDesktop::home_dir() const { return g_get_home_dir(); }

// g_get_current_dir returns newly allocated memory, so it is wrapped and freed once copied into
// the string.
std::string GioDesktop::current_dir() const { return GCharPtr(g_get_current_dir()).get(); }

std::optional<std::string> GioDesktop::user_directory(UserDirectory directory) const {
    const auto special = [](GUserDirectory which) -> std::optional<std::string> {
        const char* path = g_get_user_special_dir(which);
        // A special folder the user has not configured comes back null and becomes nullopt rather
        // than an empty string.
        return path != nullptr ? std::optional<std::string>(path) : std::nullopt;
    };
    switch (directory) {
        case UserDirectory::home: return home_dir();
        case UserDirectory::desktop: return special(G_USER_DIRECTORY_DESKTOP);
        case UserDirectory::documents: return special(G_USER_DIRECTORY_DOCUMENTS);
        case UserDirectory::downloads: return special(G_USER_DIRECTORY_DOWNLOAD);
        case UserDirectory::music: return special(G_USER_DIRECTORY_MUSIC);
        case UserDirectory::pictures: return special(G_USER_DIRECTORY_PICTURES);
        case UserDirectory::videos: return special(G_USER_DIRECTORY_VIDEOS);
        case UserDirectory::temp: return std::string(g_get_tmp_dir());
    }
    return std::nullopt;
}

void GioDesktop::show_file_dialog(FileDialogRequest request, std::function<void(DialogResult)> done) {
    gtk::show_file_dialog(request, std::move(done));
}

void GioDesktop::show_notification(Toast toast, std::function<void(std::string)> on_action) {
    // Built from the application and program names GLib holds when the first toast arrives.
    if (!m_notifier) m_notifier = std::make_unique<DesktopNotifier>(g_get_application_name(), g_get_prgname());
    m_notifier->show(std::move(toast), std::move(on_action));
}

}  // namespace quorvel::gtk

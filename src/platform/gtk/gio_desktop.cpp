#include "platform/gtk/gio_desktop.h"

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {

Result<void> GioDesktop::open(std::string_view address) {
    const std::string text(address);
    GError* error = nullptr;
    GCharPtr uri(text.starts_with('/') ? g_filename_to_uri(text.c_str(), nullptr, &error) : g_strdup(text.c_str()));
    if (uri && g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) return {};
    const std::string message = error != nullptr ? error->message : "cannot open " + text;
    if (error != nullptr) g_error_free(error);
    return fail(ErrorKind::platform, message);
}

std::string GioDesktop::home_dir() const { return g_get_home_dir(); }

std::string GioDesktop::current_dir() const { return GCharPtr(g_get_current_dir()).get(); }

}  // namespace quorvel::gtk

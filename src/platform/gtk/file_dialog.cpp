/*
 * Shows GTK's native file chooser without blocking, set up from a FileDialogRequest, and reports
 * the outcome later through a callback. show_file_dialog configures and shows the dialog and hands
 * a heap PendingDialog holding the callback to the response handler. on_response takes ownership,
 * collects the chosen paths on accept, releases the dialog and calls the callback once.
 */
#include "platform/gtk/file_dialog.h"

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {
namespace {

struct PendingDialog {
    GtkFileChooserNative* dialog;
    std::function<void(DialogResult)> done;
};

// "*.png" matching PNG and png alike, as file dialogs usually do.
std::string case_insensitive_pattern(const std::string& extension) {
    // Example: "png" becomes "*.[pP][nN][gG]" and "tar.gz" "*.[tT][aA][rR].[gG][zZ]"; digits, dots
    // and non-ASCII bytes are copied unchanged.
    std::string pattern = "*.";
    for (char c : extension) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            pattern.push_back(c);
            continue;
        }
        pattern += {'[', static_cast<char>(g_ascii_tolower(c)), static_cast<char>(g_ascii_toupper(c)), ']'};
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions) {
            // An extension of "*" matches every file instead of only names like "*.*".
            const std::string pattern = extension == "*" ? "*" : case_insensitive_pattern(extension);
            gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    DialogResult result;
    // Any other response, cancel or closing the window, leaves the result empty (nullopt).
    if (response == GTK_RESPONSE_ACCEPT) {
        result.emplace();
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item != nullptr; item = item->next) {
            result->emplace_back(static_cast<const char*>(item->data));
            g_free(item->data);
        }
        g_slist_free(files);
    }
    // Drops the reference gtk_file_chooser_native_new gave, after the file names are read; the
    // callback runs last and the PendingDialog is freed when it returns.
    g_object_unref(dialog);
    pending->done(std::move(result));
}

}  // namespace

void show_file_dialog(const FileDialogRequest& request, std::function<void(DialogResult)> done) {
    const bool save = request.kind == FileDialogRequest::Kind::save;
    const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title ? request.title->c_str() : nullptr, nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // No parent window and non-modal, so the rest of the program stays usable while the chooser is
    // open.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
    // Several files only when opening; overwrite confirmation only when saving.
    gtk_file_chooser_set_select_multiple(chooser, !save && request.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    if (request.can_create_directories) gtk_file_chooser_set_create_folders(chooser, *request.can_create_directories);
    if (request.start.folder) gtk_file_chooser_set_current_folder(chooser, request.start.folder->c_str());
    // A save dialog gets the name pre-filled; an open dialog selects the file only when a folder
    // was also given, as the full path.
    if (request.start.file_name) {
        if (save) {
            gtk_file_chooser_set_current_name(chooser, request.start.file_name->c_str());
        } else if (request.start.folder) {
            const GCharPtr path(g_build_filename(request.start.folder->c_str(), request.start.file_name->c_str(), nullptr));
            gtk_file_chooser_set_filename(chooser, path.get());
        }
    }
    add_filters(chooser, request.filters);
    auto* pending = new PendingDialog{dialog, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace quorvel::gtk

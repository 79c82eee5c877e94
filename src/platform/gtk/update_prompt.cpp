#include "platform/gtk/update_prompt.h"

#include <gtk/gtk.h>

#include <memory>

#include "core/run_detached.h"

namespace quorvel::gtk {
namespace {

enum Response : int { k_accept = 1, k_decline = 2 };

struct Question {
    update::PromptRequest request;
    std::function<void(bool)> answer;
};

void on_response(GtkDialog* dialog, int response, gpointer data) noexcept {
    std::unique_ptr<Question> question(static_cast<Question*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Escape and the close box answer GTK_RESPONSE_DELETE_EVENT: the same as "Later".
    // The answer must not run on the user-interface thread: it may start long work. Without a
    // thread to run it, the question counts as declined, which needs no action.
    run_detached([answer = std::move(question->answer), accepted = response == k_accept] { answer(accepted); });
}

gboolean show_question(gpointer data) noexcept {
    auto* question = static_cast<Question*>(data);
    const update::PromptRequest& request = question->request;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                               request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    // Screen readers would otherwise announce the dialog by its kind ("Information").
    atk_object_set_name(gtk_widget_get_accessible(dialog), request.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.accept_label.c_str(), k_accept);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.decline_label.c_str(), k_decline);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), question);
    gtk_widget_show(dialog);
    return G_SOURCE_REMOVE;
}

}  // namespace

void UpdatePromptDialog::ask(update::PromptRequest request, std::function<void(bool accepted)> answer) {
    g_idle_add(show_question, new Question{std::move(request), std::move(answer)});
}

}  // namespace quorvel::gtk

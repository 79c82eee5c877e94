#pragma once
#include "update/tasks.h"

namespace quorvel::win32 {

// The update question as a task dialog on a thread of its own: the message as its content,
// the information icon, the two answers as its only buttons, no owner window (the main
// window stays usable and may cover it), Escape and the close box as "Later". The answer
// runs on yet another thread, never on the user-interface thread.
class TaskDialogPrompt final : public update::UpdatePrompt {
public:
    // The buttons' identifiers, as TDM_CLICK_BUTTON names them.
    static constexpr int k_accept_button = 100;
    static constexpr int k_decline_button = 101;

    void ask(update::PromptRequest request, std::function<void(bool accepted)> answer) override;
};

}  // namespace quorvel::win32

#pragma once
#include "update/tasks.h"

namespace quorvel::gtk {

// The update question as a GTK message dialog: information icon, the two
// buttons in the request's order, no owner and not modal, so the main window
// stays usable and may cover it. The answer runs on a thread of its own.
class UpdatePromptDialog final : public update::UpdatePrompt {
public:
    void ask(update::PromptRequest request, std::function<void(bool accepted)> answer) override;
};

}  // namespace quorvel::gtk

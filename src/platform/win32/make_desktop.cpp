// Placeholders until the Windows desktop services exist: no dialogs, notifications or opener,
// and every update prompt declined.
#include <windows.h>

#include "platform/make_window_shell.h"

namespace quorvel {
namespace {

class NoDesktop final : public Desktop {
public:
    Result<void> open(std::string_view) override { return fail(ErrorKind::platform, "not available on this system yet"); }
    std::string home_dir() const override { return {}; }
    std::string current_dir() const override { return {}; }
    std::optional<std::string> user_directory(UserDirectory) const override { return std::nullopt; }
    void show_file_dialog(FileDialogRequest, std::function<void(DialogResult)> done) override { done({}); }
    void show_notification(Toast, std::function<void(std::string)>) override {}
};

class DeclinedPrompt final : public update::UpdatePrompt {
public:
    void ask(update::PromptRequest, std::function<void(bool)> answer) override { answer(false); }
};

}  // namespace

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<NoDesktop>(); }

std::shared_ptr<update::UpdatePrompt> make_update_prompt() { return std::make_shared<DeclinedPrompt>(); }

}  // namespace quorvel

#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/version.h"
#include "update/available_update.h"
#include "update/http.h"
#include "update/installer.h"
#include "update/settings.h"

namespace quorvel::update {

// One line to standard error. Must never fail, throw or block, even with no stream attached.
class LineWriter {
public:
    virtual ~LineWriter() = default;
    virtual void write_line(std::string_view line) noexcept = 0;
};

struct PromptRequest {
    std::string title;
    std::string message;
    std::string accept_label;
    std::string decline_label;
};

// A non-modal message dialog without owner, shown from the main thread. `ask`
// returns at once; `answer` runs later on some other thread with true exactly
// when the user chose the accept button (Escape, the close box and a dialog
// that failed to open all count as false).
class UpdatePrompt {
public:
    virtual ~UpdatePrompt() = default;
    virtual void ask(PromptRequest request, std::function<void(bool accepted)> answer) = 0;
};

// How this copy of the program gets a new release.
enum class UpdateRoute {
    replace_in_place,  // the program replaces itself ("Install")
    // The user installs the new package ("Download"): a copy from the system's package, or
    // one in a folder the user cannot write, which could never replace itself.
    new_package,
};

// "Quorvel Cloud {version} is ready (you have {current}). Install it now? The app restarts."
PromptRequest update_prompt(const AvailableUpdate& update);

// The same news for a copy the user updates with its package: "Download" opens the package's
// address with the default handler.
PromptRequest package_prompt(const AvailableUpdate& update);

struct CheckTaskPorts {
    UpdaterSettings settings;
    Version running_version;
    std::string app_name;
    std::vector<std::string> args;                   // program path first, as received
    UpdateResult<std::filesystem::path> executable;  // the running program, or why it is unknown
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<UpdatePrompt> prompt;
    std::shared_ptr<LineWriter> errors;
    // Starts install_update_task with this update, detached.
    std::function<void(AvailableUpdate)> start_install;
    UpdateRoute route = UpdateRoute::replace_in_place;
    // new_package: hands the release's address to the system's default handler.
    std::function<void(const std::string& address)> open_download;
};

// Once per launch, after the main window exists: check, and ask when a newer release exists.
void check_for_update_task(CheckTaskPorts ports) noexcept;

struct InstallTaskPorts {
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<Installer> installer;
    std::shared_ptr<LineWriter> errors;
    // End the event loop, run the exit clean-up, start the program again with the same
    // arguments, by its path: /proc/self/exe would still name the replaced file.
    std::function<void()> restart;
};

// After "Install": download, verify, hand off; on success restart.
void install_update_task(const AvailableUpdate& update, const InstallTaskPorts& ports) noexcept;

}  // namespace quorvel::update

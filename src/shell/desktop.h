#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dialog_service.h"
#include "bridge/notification_service.h"
#include "core/error.h"

namespace quorvel {

// The user's well-known folders; the numbers are what pages pass as "baseDir".
enum class UserDirectory : std::int64_t {
    home = 1,
    desktop = 2,
    documents = 3,
    downloads = 4,
    music = 5,
    pictures = 6,
    videos = 7,
    temp = 8,
};

// The desktop's services that the program's own services use. Called on the main thread.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens an address, or an absolute path, with the system's default handler; returns once
    // the system has accepted the request. The error carries the system's message.
    virtual Result<void> open(std::string_view address) = 0;
    virtual std::string home_dir() const = 0;
    virtual std::string current_dir() const = 0;
    virtual std::optional<std::string> user_directory(UserDirectory directory) const = 0;

    // Shows the system's file dialog without an owner and without blocking.
    virtual void show_file_dialog(FileDialogRequest request, std::function<void(DialogResult)> done) = 0;
    // Shows a desktop notification under the program's identity.
    virtual void show_notification(Toast toast, std::function<void(std::string action_id)> on_action) = 0;
};

}  // namespace quorvel
